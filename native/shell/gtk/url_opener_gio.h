// The URL-opener plug-in on GIO: addresses go to the user's default handler for their scheme.
#pragma once

#include "korvane/shell/url_opener.h"

namespace korvane::shell::gtk {

class GioUrlOpener : public UrlOpener {
 public:
  explicit GioUrlOpener(UrlOpenerOptions options) : UrlOpener(options) {}
  Result<void> open_url(std::string_view url, std::optional<std::string_view> with_app) override;
  // The page commands (plugin:url-opener|...) with their scope check: bridge_opener.cpp.
  bool handle(std::string_view command, CommandRequest& request) override;
};

}  // namespace korvane::shell::gtk
