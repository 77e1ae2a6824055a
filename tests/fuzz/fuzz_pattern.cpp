// libFuzzer target: the wildcard patterns of the access check, matched against window labels and
// callers' origins. The input is a pattern, a line feed, and the text to match ("https://*\nhttps://a").
// Every answer is compared with a plain matcher that tries every way of matching.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "korvane/shell/pattern.h"
#include "valid_utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// How many bytes the character at text[i] takes: the length its UTF-8 lead byte announces (1 for
// a byte that leads nothing), never past the end of the text.
std::size_t character_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t n = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return std::min(n, text.size() - i);
}

// reachable[i]: the pattern's first k symbols can match text[0, i). "*" takes any run of
// characters, "?" one character, any other byte itself.
bool reference_match(std::string_view pattern, std::string_view text) {
  std::vector<char> reachable(text.size() + 1, 0), next(text.size() + 1, 0);
  reachable[0] = 1;
  for (char symbol : pattern) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (!reachable[i]) continue;
      if (symbol == '*') {
        for (std::size_t j = i; !next[j]; j += character_length(text, j)) {
          next[j] = 1;
          if (j == text.size()) break;
        }
      } else if (i < text.size()) {
        if (symbol == '?') {
          next[i + character_length(text, i)] = 1;
        } else if (text[i] == symbol) {
          next[i + 1] = 1;
        }
      }
    }
    reachable.swap(next);
  }
  return reachable[text.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_feed = input.find('\n');
  const std::string_view pattern = input.substr(0, line_feed);
  const std::string_view text = line_feed == std::string_view::npos ? input : input.substr(line_feed + 1);

  // Any text compiles that is UTF-8; and then it matches as the plain matcher does, whatever the
  // text to match holds.
  const auto compiled = korvane::shell::WildcardPattern::compile(pattern);
  check(compiled.has_value() == korvane::fuzz::valid_utf8(pattern));
  if (!compiled) {
    return 0;
  }
  check(compiled->text() == pattern);
  check(compiled->matches(text) == reference_match(pattern, text));
  return 0;
}
