// libFuzzer target: the URL serialiser behind get_current_url and the web-address check of
// open_in_browser, with what their callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "web_url.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A scheme as serialised: a lower-case letter, then lower-case letters, digits, "+", "-", ".".
bool lower_case_scheme(std::string_view serialised) {
  const std::size_t colon = serialised.find(':');
  if (colon == std::string_view::npos || colon == 0 || serialised[0] < 'a' || serialised[0] > 'z')
    return false;
  for (char c : serialised.substr(0, colon))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> serialised = korvane::serialise_url(text);
  if (serialised) {
    const std::string& out = *serialised;
    check(lower_case_scheme(out));
    // Nothing that a reader of the address could take for a line end, a control or a part of
    // another field: C0 controls and DEL never pass through, whatever part held them.
    for (char c : out) {
      const auto b = static_cast<unsigned char>(c);
      check(b >= 0x20 && b != 0x7F);
    }
    // The serialisation is a fixed point: the address it gives serialises to itself.
    const std::optional<std::string> again = korvane::serialise_url(out);
    check(again.has_value() && *again == out);
    // A serialised http or https address is written absolutely, as the browser check wants it.
    if (out.starts_with("http://") || out.starts_with("https://")) check(korvane::is_web_address(out));
  }

  if (korvane::is_web_address(text)) {
    check(serialised.has_value());
    check(serialised->starts_with("http://") || serialised->starts_with("https://"));
  }
  return 0;
}
