// libFuzzer target: the callback request reading (lossy UTF-8, first line, words, the
// "/callback?" target) and the query decoder, with the invariants their callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "callback_query.h"
#include "valid_utf8.h"

namespace {

using korvane::fuzz::valid_utf8;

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
