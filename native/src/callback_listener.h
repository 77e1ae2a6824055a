// The loopback listener on 127.0.0.1:9876 that receives the result of a browser sign-in.
#pragma once

#include "korvane/shell/shell_handle.h"

namespace korvane {

// Body of the listener thread: returns only when the bind fails.
void run_callback_listener(shell::ShellHandle app);

}  // namespace korvane
