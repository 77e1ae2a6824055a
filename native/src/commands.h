// The page commands of the script bridge and their dispatcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvane/shell/command.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"
#include "sign_in.h"

namespace korvane {

// The application's command handler: serves greet, store_app_url, get_current_url,
// open_in_browser and check_auth_result; false for every other name.
bool command_dispatcher(shell::CommandRequest request);

// The command bodies. None of them fails toward its caller.
std::string greet(std::string_view name);
// Replaces APP_URL and starts or renews the browser sign-in attempt.
void store_app_url(std::string url);
// The address the window's web view shows, normalised; "unknown" when it cannot be read or parsed.
std::string get_current_url(const shell::AppWindowPtr& window);
// Renews the browser sign-in attempt, then hands the address to the URL opener; the outcome is
// dropped. The dispatcher passes only absolute http and https addresses that the system can take.
void open_in_browser(shell::ShellHandle app, std::string url);
// Takes the pending sign-in result out of AUTH_RESULT for the calling window's page (null when the
// call's window is not known): a page of window "main" that a reload is replacing gets nothing.
std::optional<AuthResult> check_auth_result(const shell::AppWindowPtr& caller);

}  // namespace korvane
