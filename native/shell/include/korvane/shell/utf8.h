// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF), one sequence at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane::shell {

struct Utf8Sequence {
  std::size_t length;  // at least 1
  bool valid;
};

// The sequence that starts at bytes[at]: a well-formed one and its length, or else the length of
// the maximal subpart of one that stands there (a decoder puts one U+FFFD for it).
constexpr Utf8Sequence utf8_sequence_at(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true};
  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t j = at + 1, seen = 0;
  while (seen < continuation && j < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[j]);
    if (b < low || b > high) break;
    low = 0x80;
    high = 0xBF;
    ++j;
    ++seen;
  }
  return {j - at, seen == continuation};
}

}  // namespace korvane::shell
