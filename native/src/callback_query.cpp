/*
 * Turns the raw bytes of one callback connection into a CallbackQuery: the bytes are made valid
 * UTF-8, the first line is split at Unicode white space into at most two words, and the second
 * word must start with "/callback?". The rest of that word is split into key=value pieces, whose
 * values are percent-decoded and made valid UTF-8 again. next_code_point assumes valid UTF-8,
 * which callback_query_of_request ensures by running utf8_lossy first. No function keeps state
 * between calls.
 */
#include "callback_query.h"

#include <algorithm>
#include <cstdint>

#include "korvane/shell/utf8.h"

namespace korvane {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD

// Decodes the code point at `i` of a text that utf8_lossy produced (valid UTF-8) and moves `i`
// past it. A stray byte, should one occur, reads as itself.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte alone sets the length: 0xE2 gives 3, and a continuation byte (0x80 to 0xBF)
  // gives 1, so it reads as itself.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) length = 1;
  // The mask keeps the lead's payload bits (length 2: 0x1F, 3: 0x0F, 4: 0x07); for "é" (C3 A9),
  // 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return cp;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      // Copy a run of ASCII at once.
      std::size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
      out.append(bytes.substr(i, j - i));
      i = j;
      continue;
    }
    const shell::Utf8Sequence sequence = shell::utf8_sequence_at(bytes, i);
    if (sequence.valid)
      out.append(bytes.substr(i, sequence.length));
    else
      out.append(REPLACEMENT_CHARACTER);  // the maximal invalid subpart gives one U+FFFD
    // The step is sequence.length whether or not the sequence was valid, so one invalid subpart
    // yields one U+FFFD.
    i += sequence.length;
  }
  return out;
}

std::string decode_query_value(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (c == '+') {
      bytes.push_back(' ');
      ++i;
    } else if (c == '%') {
      // A cut-short escape reads the missing digits as '0': a trailing "%4" gives the byte 0x40,
      // and the clamp on i ends the loop.
      const char first = i + 1 < value.size() ? value[i + 1] : '0';
      const char second = i + 2 < value.size() ? value[i + 2] : '0';
      i = std::min(i + 3, value.size());
      const int high = hex_value(first), low = hex_value(second);
      // A bad escape such as "%zz" still consumes three characters but emits nothing.
      if (high >= 0 && low >= 0) bytes.push_back(static_cast<char>(high * 16 + low));
    } else {
      bytes.push_back(c);
      ++i;
    }
  }
  // Escapes can produce invalid UTF-8 (for instance "%FF"), so the decoded bytes pass through
  // utf8_lossy again.
  return utf8_lossy(bytes);
}

CallbackQuery parse_callback_query(std::string_view query) {
  CallbackQuery result;
  std::size_t start = 0;
  // With <=, an empty query or a trailing "&" still yields a last, empty piece; once start passes
  // the end, the loop stops.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    // A piece without "=" is skipped, and a repeated key overwrites the earlier value.
    if (eq != std::string_view::npos) {
      const std::string_view key = piece.substr(0, eq);
      if (key == "jwt")
        result.jwt = decode_query_value(piece.substr(eq + 1));
      else if (key == "email")
        result.email = decode_query_value(piece.substr(eq + 1));
    }
    start = end + 1;
  }
  return result;
}

std::string_view first_line(std::string_view text) {
  std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> white_space_words(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> words;
  std::size_t i = 0, word_start = std::string_view::npos;
  while (i < text.size() && words.size() < limit) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(text, i);
    if (is_white_space(cp)) {
      if (word_start != std::string_view::npos) {
        // The word ends at `at`, the start of the white-space character, so the separator is left
        // out.
        words.push_back(text.substr(word_start, at - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos && words.size() < limit)
    words.push_back(text.substr(word_start, i - word_start));
  return words;
}

std::optional<CallbackQuery> callback_query_of_request(std::string_view received) {
  // The owned text keeps the word views valid, and parse_callback_query copies the values out
  // before it goes.
  const std::string text = utf8_lossy(received);
  const auto words = white_space_words(first_line(text), 2);
  if (words.size() < 2) return std::nullopt;  // words[0], the method, is not examined
  const std::string_view target = words[1];
  if (!target.starts_with(CALLBACK_TARGET_PREFIX)) return std::nullopt;
  return parse_callback_query(target.substr(CALLBACK_TARGET_PREFIX.size()));
}

}  // namespace korvane
