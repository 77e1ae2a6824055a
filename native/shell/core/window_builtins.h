// The window module's built-in operations ("plugin:window|<command>"), for the router.
#pragma once

#include <string_view>

#include "korvane/shell/command.h"

namespace korvane::shell {

// Serves `command`, the part after the bar, once the access check let the call through: the
// full-screen query and setter, on the calling window or on the one a `label` argument names.
// Any other command of the module is not supported.
void window_builtin(std::string_view command, CommandRequest& request);

}  // namespace korvane::shell
