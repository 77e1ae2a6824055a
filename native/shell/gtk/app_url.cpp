/*
 * Turns a page name into the address the web view loads: under the app origin, unless it is
 * already an absolute address.
 */
#include "app_url.h"

#include "korvane/shell/app_origin.h"

namespace korvane::shell::gtk {

std::string app_url(std::string_view page) {
  if (page.find("://") != std::string_view::npos) return std::string(page);
  while (page.starts_with('/')) page.remove_prefix(1);
  return std::string(APP_ORIGIN) + "/" + std::string(page);
}

}  // namespace korvane::shell::gtk
