// URL-opener plug-in: hands addresses to the system's default handler.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "korvane/shell/plugin.h"

namespace korvane::shell {

struct UrlOpenerOptions {
  bool open_js_links_on_click = true;  // the page script that sends link clicks to the system
};

class UrlOpener : public Plugin {
 public:
  static constexpr std::string_view NAME = "url-opener";
  std::string_view name() const override { return NAME; }
  // Native operation: no scope check. `with_app` empty: the system's default handler.
  virtual Result<void> open_url(std::string_view url,
                                std::optional<std::string_view> with_app = std::nullopt) = 0;
};

std::unique_ptr<UrlOpener> make_url_opener(UrlOpenerOptions options = {});

}  // namespace korvane::shell
