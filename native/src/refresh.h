// The task that brings window "main" back after an accepted sign-in callback.
#pragma once

#include "korvane/shell/shell_handle.h"

namespace korvane {

// Restores window "main" from minimised, gives it the focus and, while the sign-in result is still
// waiting in AUTH_RESULT, reloads its page; each step is made whatever became of the one before,
// and every error is dropped. Nothing when there is no window "main".
void refresh_main_window(shell::ShellHandle app);

}  // namespace korvane
