// The application's own origin: the pages of the embedded catalogue are served under it.
#pragma once

#include <string_view>

namespace korvane::shell {

inline constexpr std::string_view APP_ORIGIN = "korvane://localhost";
// A caller is local when the engine reports this origin for the calling page.
inline bool is_app_origin(std::string_view origin) { return origin == APP_ORIGIN; }
// An address at exactly that origin: the origin followed by nothing, a path, a query or a
// fragment. Another port, a user part, another letter case or a trailing dot is not it.
inline bool is_app_address(std::string_view address) {
  if (!address.starts_with(APP_ORIGIN)) return false;
  address.remove_prefix(APP_ORIGIN.size());
  return address.empty() || address.front() == '/' || address.front() == '?' || address.front() == '#';
}

}  // namespace korvane::shell
