// The page commands of the script bridge and their dispatcher.
#pragma once

#include <optional>
#include <string>

#include "korvane/shell/command.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"

namespace korvane {

// The application's command handler: serves greet, store_app_url, get_current_url,
// open_in_browser and check_auth_result; false for every other name.
bool command_dispatcher(shell::CommandRequest request);

}  // namespace korvane
