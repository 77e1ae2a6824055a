// Addresses of the application's pages.
#pragma once

#include <string>
#include <string_view>

namespace korvane::shell::gtk {

// The page address for a page of the application ("index.html" -> korvane://localhost/index.html);
// absolute addresses pass unchanged.
std::string app_url(std::string_view page);

}  // namespace korvane::shell::gtk
