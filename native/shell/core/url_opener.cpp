// The URL opener's platform-neutral parts: what may be handed to the system, and the page
// script that the plug-in adds.
#include "korvane/shell/url_opener.h"

#include "korvane/generated/bridge_scripts.h"

namespace korvane::shell {

static_assert(MAX_ADDRESS_LENGTH == 65536, "the refusal below names the bound");

std::optional<std::string_view> address_refusal(std::string_view url) {
  if (url.size() > MAX_ADDRESS_LENGTH) return "the address is longer than 65536 bytes";
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(url[i + 1]) >= 0x80;
    if (c < 0x20 || c == 0x7F || c1) return "the address holds a control character";
  }
  return std::nullopt;
}

std::vector<std::string_view> UrlOpener::page_scripts() const {
  if (!options_.open_js_links_on_click) return {};
  return {generated::url_opener_link_click_script()};
}

}  // namespace korvane::shell
