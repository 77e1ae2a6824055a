/*
 * Formats system error codes as the system's message followed by the numeric code.
 */
#include "os_error.h"

namespace korvane {

std::string os_error_text(int code) { return os_error_text(std::error_code(code, std::system_category())); }

std::string os_error_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace korvane
