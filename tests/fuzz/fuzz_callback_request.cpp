// libFuzzer target: the callback request reading (lossy UTF-8, first line, words, the
// "/callback?" target) and the query decoder, with the invariants their callers rely on, and
// compared with a plain reference reading written here from the rules alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callback_query.h"
#include "valid_utf8.h"

namespace {

using korvane::fuzz::valid_utf8;

void check(bool ok) {
  if (!ok) std::abort();
}

// ---- The reference reading: slow and literal, sharing no code with the product ----

constexpr char32_t REPLACEMENT = 0xFFFD;

// Bytes to code points as a streaming UTF-8 decoder does: it knows how many continuation bytes
// it still needs and which range the next one must fall in; a byte that does not fit ends the
// sequence with one U+FFFD and is read again as the start of the next.
std::vector<char32_t> decode_utf8(std::string_view bytes) {
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  char32_t cp = 0;
  int needed = 0;
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1, cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2, cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3, cp = b & 0x7;
      } else {
        out.push_back(REPLACEMENT);
      }
      continue;
    }
    if (b < lower || b > upper) {  // not consumed: it starts what follows
      needed = 0, lower = 0x80, upper = 0xBF;
      out.push_back(REPLACEMENT);
      continue;
    }
    ++i;
    lower = 0x80, upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (--needed == 0) out.push_back(cp);
  }
  if (needed != 0) out.push_back(REPLACEMENT);
  return out;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string lossy(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }

// The characters with the Unicode White_Space property, all 25 of them.
bool white_space(char32_t cp) {
  constexpr char32_t ALL[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                              0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                              0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t w : ALL)
    if (cp == w) return true;
  return false;
}

bool hex_digit(char c, int& value) {
  const std::string_view DIGITS = "0123456789abcdef0123456789ABCDEF";
  const std::size_t at = DIGITS.find(c);
  if (at == std::string_view::npos) return false;
  value = static_cast<int>(at % 16);
  return true;
}

// One form-URL-encoded value: "+" a space; "%" and the two characters after it (those the value
// lacks read as "0") one byte when both are hexadecimal digits, nothing otherwise.
std::string reference_value(std::string_view value) {
  std::string bytes;
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i++];
    if (c == '+') {
      bytes += ' ';
    } else if (c != '%') {
      bytes += c;
    } else {
      std::string digits;
      while (digits.size() < 2 && i < value.size()) digits += value[i++];
      while (digits.size() < 2) digits += '0';
      int high, low;
      if (hex_digit(digits[0], high) && hex_digit(digits[1], low))
        bytes += static_cast<char>(high * 16 + low);
    }
  }
  return lossy(bytes);
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t next = text.find(at);
    parts.push_back(text.substr(0, next));
    if (next == std::string_view::npos) return parts;
    text.remove_prefix(next + 1);
  }
}

// The query: "&"-separated pieces, key and value at the first "=", keys as written, the last wins.
korvane::CallbackQuery reference_query(std::string_view query) {
  korvane::CallbackQuery fields;
  for (std::string_view piece : split(query, '&')) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = piece.substr(0, eq);
    if (key == "jwt") fields.jwt = reference_value(piece.substr(eq + 1));
    if (key == "email") fields.email = reference_value(piece.substr(eq + 1));
  }
  return fields;
}

// The line up to the first LF, without one CR before that LF.
std::string_view reference_first_line(std::string_view text) {
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  return text.substr(0, lf > 0 && text[lf - 1] == '\r' ? lf - 1 : lf);
}

// The code point that begins at `i` of valid UTF-8 text; `i` moves past it (never past the end).
char32_t step(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> continuation);
  for (int k = 0; k < continuation && i < text.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return cp;
}

// The runs of characters without the White_Space property, in valid UTF-8 text.
std::vector<std::string_view> reference_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    if (white_space(step(line, i))) {
      if (at > start) words.push_back(line.substr(start, at - start));
      start = i;
    }
  }
  if (line.size() > start) words.push_back(line.substr(start));
  return words;
}

// The request, read from its lossy text: its first line's second word, which must begin with
// "/callback?".
std::optional<korvane::CallbackQuery> reference_request(std::string_view text) {
  const std::vector<std::string_view> words = reference_words(reference_first_line(text));
  if (words.size() < 2 || !words[1].starts_with("/callback?")) return std::nullopt;
  return reference_query(words[1].substr(10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = korvane::utf8_lossy(bytes);
  check(valid_utf8(text));
  check(text.size() <= 3 * size);
  if (valid_utf8(bytes)) check(text == bytes);
  const std::string reference_text = lossy(bytes);
  check(text == reference_text);

  const std::string_view line = korvane::first_line(text);
  check(line == reference_first_line(text));
  const std::vector<std::string_view> words = korvane::white_space_words(line);
  for (std::string_view word : words) {
    check(!word.empty());
    for (std::size_t i = 0; i < word.size();) check(!white_space(step(word, i)));
    check(korvane::white_space_words(word).size() == 1);
  }
  check(words == reference_words(line));

  const auto query = korvane::callback_query_of_request(bytes);
  if (query) {
    check(valid_utf8(query->jwt) && valid_utf8(query->email));
    check(query->jwt.size() <= 3 * size && query->email.size() <= 3 * size);
  }
  check(query == reference_request(reference_text));

  const std::string value = korvane::decode_query_value(bytes);
  check(valid_utf8(value));
  check(value.size() <= 3 * size);
  check(value == reference_value(bytes));
  const korvane::CallbackQuery parsed = korvane::parse_callback_query(bytes);
  check(valid_utf8(parsed.jwt) && valid_utf8(parsed.email));
  check(parsed == reference_query(bytes));
  return 0;
}
