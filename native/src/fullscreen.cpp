// PLACEHOLDER: replaced by the F11 handlers.
#include "fullscreen.h"

namespace korvane {
void on_fullscreen_shortcut(const shell::ShellHandle&, const shell::Shortcut&, shell::ShortcutEvent) {}
void on_window_focus(const shell::AppWindowPtr&, const shell::WindowEvent&) {}
}  // namespace korvane
