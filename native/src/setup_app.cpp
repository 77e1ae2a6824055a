/*
 * Runs the application's one-time setup: it starts the sign-in callback listener on a detached
 * thread, registers the F11 shortcut, and builds window "main" on the sign-in page with a fixed
 * minimum size and the generated icon. The outside steps come through SetupSteps so that tests can
 * replace them.
 */
#include "setup_app.h"

#include <string>
#include <utility>

#include "callback_listener.h"
#include "fullscreen.h"
#include "korvane/generated/config.h"
#include "korvane/shell/image.h"
#include "korvane/shell/shortcuts.h"
#include "korvane/shell/window.h"
#include "main_window.h"

namespace korvane {

SetupSteps default_setup_steps() {
  SetupSteps s;
  s.listener = run_callback_listener;
  s.icon_png = generated::main_window_icon_png;
  return s;
}

shell::Result<void> setup_app(const shell::ShellHandle& app) {
  return setup_app_with(app, default_setup_steps());
}

shell::Result<void> setup_app_with(const shell::ShellHandle& app, const SetupSteps& steps) {
  // The sign-in callback listener: a detached thread of its own, for the life of the process.
  shell::ShellHandle for_listener = app;
  // The listener and a copy of the shell handle are captured by value, since the detached thread
  // outlives this call.
  auto spawned = steps.spawn_detached(
      [listener = steps.listener, handle = std::move(for_listener)] { listener(handle); });
  if (!spawned) fatal("failed to spawn thread: " + spawned.error().message);

  // F11: whatever the registration answers (taken, refused), setup goes on.
  auto f11 = shell::parse_shortcut(FULLSCREEN_SHORTCUT);
  if (!f11) fatal("invalid shortcut " + std::string(FULLSCREEN_SHORTCUT) + ": " + f11.error().message);
  auto* shortcuts = app.plugin<shell::GlobalShortcuts>();
  if (!shortcuts) fatal("the global shortcut service is missing");
  (void)shortcuts->register_shortcut(*f11);

  shell::WindowBuilder window(app, std::string(MAIN_WINDOW), std::string(SIGN_IN_PAGE));
  // The minimum equals the initial size, so the window can grow but never shrinks below 1280 by
  // 660.
  window.title(std::string(generated::PRODUCT_NAME))
      .inner_size(1280, 660)
      .min_inner_size(1280, 660)
      .resizable(true)
      .center();
  auto icon = shell::decode_png(steps.icon_png());
  if (!icon) fatal("failed to load icon: " + icon.error().message);
  // A bad embedded icon is fatal, while errors from setting the icon or building the window are
  // returned to the shell as the hook's result.
  if (auto set = window.icon(std::move(*icon)); !set) return std::unexpected(set.error());
  auto built = window.build();
  if (!built) return std::unexpected(built.error());
  return {};
}

}  // namespace korvane
