// The program's spine: runtime support, run_app (assembling the application on the shell) and
// the setup hook that opens window "main".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "korvane/shell/builder.h"
#include "korvane/shell/shortcuts.h"
#include "korvane/shell/url_opener.h"

namespace korvane {

// The context thread: its name (at most 15 bytes, the kernel's limit) and its stack.
inline constexpr const char* CONTEXT_THREAD_NAME = "gen-app-context";
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8u * 1024 * 1024;
// run_app's one line when the context constructor failed on its thread.
inline constexpr const char* CONTEXT_FAILED_LINE =
    "the generated application context failed during its creation";

// A fatal error of start-up: the runtime support writes its message and gives 101.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fatal(const std::string& message);

// Runtime support: runs `main`; 0 when it returns, 101 (message on stderr) when a fatal
// error ended it.
int run_main(const std::function<void()>& main);

// Starts `body` on a new thread with a name and a stack size. The function waits for the
// thread and tells whether the body completed (false: it failed and reported why).
using JoinThread = std::function<bool()>;
std::expected<JoinThread, std::string> spawn_named_thread(const char* name, std::size_t stack_size,
                                                          std::function<void()> body);
// Starts `body` on a detached thread with default options; the system's error text on failure.
std::optional<std::string> spawn_detached_thread(std::function<void()> body);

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
  std::function<std::expected<JoinThread, std::string>(const char*, std::size_t, std::function<void()>)>
      spawn_thread = spawn_named_thread;
  // Ends the process at once, releasing nothing.
  std::function<void(int)> exit_now;
};
// The real program's platform but for the three shell functions, which the caller sets (the
// core does not link the GTK backend).
Platform default_platform();

void run_app(const Platform& platform);

// The setup hook: listener thread, F11, window "main".
shell::Result<void> setup_app(const shell::ShellHandle& app);

struct SetupSteps {
  std::function<void(shell::ShellHandle)> listener;
  std::function<std::optional<std::string>(std::function<void()>)> spawn_detached = spawn_detached_thread;
  std::function<std::span<const std::uint8_t>()> icon_png;
};
SetupSteps default_setup_steps();
shell::Result<void> setup_app_with(const shell::ShellHandle& app, const SetupSteps& steps);

}  // namespace korvane
