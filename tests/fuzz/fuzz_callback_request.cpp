// libFuzzer target: the callback request reading (lossy UTF-8, first line, words, the
// "/callback?" target) and the query decoder, with the invariants their callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "callback_query.h"

namespace {

// An independent check that a text is well-formed UTF-8.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = korvane::utf8_lossy(bytes);
  check(valid_utf8(text));
  check(text.size() <= 3 * size);
  if (valid_utf8(bytes)) check(text == bytes);

  const std::string_view line = korvane::first_line(text);
  check(line.find('\n') == std::string_view::npos);
  for (std::string_view word : korvane::white_space_words(line)) {
    check(!word.empty());
    check(word.find_first_of(" \t\r\x0B\x0C") == std::string_view::npos);
    check(korvane::white_space_words(word).size() == 1);
  }

  if (auto query = korvane::callback_query_of_request(bytes)) {
    check(valid_utf8(query->jwt) && valid_utf8(query->email));
    check(query->jwt.size() <= 3 * size && query->email.size() <= 3 * size);
  }

  const std::string value = korvane::decode_query_value(bytes);
  check(valid_utf8(value));
  check(value.size() <= 3 * size);
  const korvane::CallbackQuery parsed = korvane::parse_callback_query(bytes);
  check(valid_utf8(parsed.jwt) && valid_utf8(parsed.email));
  return 0;
}
