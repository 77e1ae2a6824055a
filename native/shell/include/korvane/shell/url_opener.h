// URL-opener plug-in: hands addresses to the system's default handler.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korvane/shell/plugin.h"

namespace korvane::shell {

struct UrlOpenerOptions {
  bool open_js_links_on_click = true;  // the page script that sends link clicks to the system
};

// The longest address the opener takes, far above any real one: a longer text is refused before
// any work is done on it.
inline constexpr std::size_t MAX_ADDRESS_LENGTH = 64 * 1024;

// Why the system must not be handed `url`, or nothing when it may be: longer than
// MAX_ADDRESS_LENGTH, or holding a control character (C0, DEL or C1; the system cuts an address
// at a NUL, after every check made on the whole text). Every way into the system's opener asks.
std::optional<std::string_view> address_refusal(std::string_view url);

class UrlOpener : public Plugin {
 public:
  static constexpr std::string_view NAME = "url-opener";
  explicit UrlOpener(UrlOpenerOptions options = {}) : options_(options) {}
  std::string_view name() const override { return NAME; }
  // The link-click script, only while the options switch it on.
  std::vector<std::string_view> page_scripts() const final;
  // Native operation: no scope check. `with_app` empty: the system's default handler.
  virtual Result<void> open_url(std::string_view url,
                                std::optional<std::string_view> with_app = std::nullopt) = 0;

 private:
  UrlOpenerOptions options_;
};

std::unique_ptr<UrlOpener> make_url_opener(UrlOpenerOptions options = {});

}  // namespace korvane::shell
