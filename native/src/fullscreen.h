// F11: the system-wide shortcut that toggles window "main" in and out of full screen, held
// while the window has the focus.
#pragma once

#include <string_view>

#include "korvane/shell/shortcuts.h"
#include "korvane/shell/window.h"

namespace korvane {

// The shortcut's text, as the setup hook, the focus listener and the handler parse it.
inline constexpr std::string_view FULLSCREEN_SHORTCUT = "F11";

void on_fullscreen_shortcut(const shell::ShellHandle& app, const shell::Shortcut& shortcut,
                            shell::ShortcutEvent event);
void on_window_focus(const shell::AppWindowPtr& window, const shell::WindowEvent& event);

}  // namespace korvane
