/*
 * Assembles and runs the application: the plugins, the command dispatcher, the window listeners
 * and the setup hook go onto a builder, the generated context is built on a thread of its own with
 * a large stack, and both go to the platform's run function. Every outside part comes from
 * Platform, so tests can fake each one.
 */
#include "run_app.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "commands.h"
#include "fullscreen.h"
#include "generated_context.h"
#include "korvane/generated/catalogue.h"
#include "setup_app.h"
#include "sign_in.h"

namespace korvane {

shell::AppContext create_context_on_large_stack(shell::EmbeddedAssets assets) {
  return generated_context(assets);
}

Platform default_platform() {
  Platform p;
  p.embedded_assets = generated::embedded_assets;
  // _Exit runs no atexit handlers or destructors, so every stdio stream is flushed first.
  p.exit_now = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return p;
}

void run_app(const Platform& platform) {
  shell::Builder builder;
  builder.plugin(platform.make_url_opener(shell::UrlOpenerOptions{.open_js_links_on_click = true}));
  builder.plugin(platform.make_global_shortcuts(
      shell::GlobalShortcutOptions{.shortcuts = {}, .handler = on_fullscreen_shortcut}));
  builder.invoke_handler(command_dispatcher);
  builder.on_window_event(on_window_focus);
  builder.on_window_event(on_main_page_shown);
  builder.setup(setup_app);

  shell::EmbeddedAssets assets = platform.embedded_assets();

  std::optional<shell::AppContext> context;
  // The thread writes `context` by reference, and it is read only after the join below.
  auto join = platform.spawn_thread(CONTEXT_THREAD_NAME, CONTEXT_THREAD_STACK,
                                    [&context, &platform, assets = std::move(assets)]() mutable {
                                      context.emplace(platform.create_context(std::move(assets)));
                                    });
  if (!join) fatal("unable to create thread with 8MiB stack: " + join.error().message);
  // A failed join or an empty context both mean that the constructor failed; the process then ends
  // with 101 without unwinding.
  if (!(*join)() || !context) {
    std::fprintf(stderr, "%s\n", CONTEXT_FAILED_LINE);
    platform.exit_now(101);
    return;  // only a test's exit_now comes back
  }

  auto ran = platform.run_application(std::move(builder), std::move(*context));
  if (!ran) fatal("error while running the application: " + ran.error().message);
}

}  // namespace korvane
