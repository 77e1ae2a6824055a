// F11: the system-wide shortcut that toggles window "main" in and out of full screen, held
// while the window has the focus.
#pragma once

#include "korvane/shell/shortcuts.h"
#include "korvane/shell/window.h"

namespace korvane {

void on_fullscreen_shortcut(const shell::ShellHandle& app, const shell::Shortcut& shortcut,
                            shell::ShortcutEvent event);
void on_window_focus(const shell::AppWindowPtr& window, const shell::WindowEvent& event);

}  // namespace korvane
