// run_app: the application assembled on the shell, and the platform it takes its parts from.
// Its start-up failures are fatal errors (fatal.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "fatal.h"
#include "korvane/shell/builder.h"
#include "korvane/shell/shortcuts.h"
#include "korvane/shell/url_opener.h"
#include "threads.h"

namespace korvane {

// The context thread: its name (at most 15 bytes, the kernel's limit) and its stack.
inline constexpr const char* CONTEXT_THREAD_NAME = "gen-app-context";
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8u * 1024 * 1024;
// run_app's one line when the context constructor failed on its thread.
inline constexpr const char* CONTEXT_FAILED_LINE =
    "the generated application context failed during its creation";

// Body of the context thread: generated_context with the catalogue value.
shell::AppContext create_context_on_large_stack(shell::EmbeddedAssets assets);

// What run_app takes from the platform. main.cpp fills the shell's functions; unit tests pass
// fakes.
struct Platform {
  std::function<std::unique_ptr<shell::UrlOpener>(shell::UrlOpenerOptions)> make_url_opener;
  std::function<std::unique_ptr<shell::GlobalShortcuts>(shell::GlobalShortcutOptions)> make_global_shortcuts;
  std::function<shell::Result<void>(shell::Builder, shell::AppContext)> run_application;
  std::function<shell::EmbeddedAssets()> embedded_assets;
  std::function<shell::AppContext(shell::EmbeddedAssets)> create_context = create_context_on_large_stack;
  std::function<shell::Result<JoinThread>(const char*, std::size_t, std::function<void()>)> spawn_thread =
      spawn_named_thread;
  // Ends the process at once, releasing nothing.
  std::function<void(int)> exit_now;
};
// The real program's platform but for the three shell functions, which the caller sets (the
// application library does not link the GTK backend).
Platform default_platform();

void run_app(const Platform& platform);

}  // namespace korvane
