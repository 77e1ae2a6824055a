// The address of a script-bridge call: korvane-ipc://localhost/<url-encoded command name>.
#pragma once

#include <optional>
#include <string>

namespace korvane::shell::gtk {

// The command name that `uri_text` carries; nothing when the address is not a call's (another
// host, a user or port, a query, no name, or a name with an escaped NUL or a bad escape).
std::optional<std::string> command_of_address(const char* uri_text);

}  // namespace korvane::shell::gtk
