// The text of a system error as the program reports it: the system's message and " (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace korvane {

// "<the system's text for `code`> (os error <code>)", e.g. "Address already in use (os error 98)".
std::string os_error_text(int code);
// The same for an error code that a library reported: its own message and its value.
std::string os_error_text(const std::error_code& code);

}  // namespace korvane
