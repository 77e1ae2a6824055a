#include "fullscreen.h"

#include "korvane/shell/shell_handle.h"
#include "main_window.h"

namespace korvane {

void on_fullscreen_shortcut(const shell::ShellHandle& app, const shell::Shortcut& shortcut,
                            shell::ShortcutEvent event) {
  if (event.state != shell::ShortcutState::Pressed) return;
  auto f11 = shell::parse_shortcut(FULLSCREEN_SHORTCUT);
  if (!f11 || shortcut != *f11) return;
  auto window = app.get_window(MAIN_WINDOW);
  if (!window) return;
  // A failed question counts as "not full screen": the press then switches full screen on.
  bool fullscreen = window->is_fullscreen().value_or(false);
  (void)window->set_fullscreen(!fullscreen);
}

void on_window_focus(const shell::AppWindowPtr& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::Focused || !window) return;
  auto f11 = shell::parse_shortcut(FULLSCREEN_SHORTCUT);
  if (!f11) return;
  auto* shortcuts = window->app_handle().plugin<shell::GlobalShortcuts>();
  if (!shortcuts) return;
  // "already registered" after the setup hook's registration, "not registered" or a refusal by
  // the system: all of them leave things as they are.
  if (event.focused)
    (void)shortcuts->register_shortcut(*f11);
  else
    (void)shortcuts->unregister_shortcut(*f11);
}

}  // namespace korvane
