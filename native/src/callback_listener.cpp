// PLACEHOLDER: replaced by the listener.
#include "callback_listener.h"

namespace korvane {
void run_callback_listener(shell::ShellHandle app) { (void)app; }
}  // namespace korvane
