// PLACEHOLDER: replaced by the dispatcher and the command bodies.
#include "commands.h"

namespace korvane {
bool command_dispatcher(shell::CommandRequest request) {
  (void)request;
  return false;
}
}  // namespace korvane
