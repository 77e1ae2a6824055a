#include "korvane/shell/pattern.h"

#include <cstddef>
#include <string>

#include "korvane/shell/utf8.h"

namespace korvane::shell {
namespace {

// Length of the UTF-8 sequence that starts at text[i] (1 for a stray byte), clipped to the text.
std::size_t code_point_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t n = 1;
  if (lead >= 0xF0 && lead <= 0xF7) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC0) {
    n = 2;
  }
  return i + n <= text.size() ? n : text.size() - i;
}

// Matches `piece` (literal bytes, '?' = one character) at `at`; the end position or npos.
std::size_t match_piece(std::string_view piece, std::string_view text, std::size_t at) {
  std::size_t i = at;
  for (char c : piece) {
    if (i >= text.size()) return std::string_view::npos;
    if (c == '?') {
      i += code_point_length(text, i);
    } else {
      if (text[i] != c) return std::string_view::npos;
      ++i;
    }
  }
  return i;
}

// Where the first byte that breaks UTF-8 stands; npos when there is none.
std::size_t first_invalid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence sequence = utf8_sequence_at(s, i);
    if (!sequence.valid) return i;
    i += sequence.length;
  }
  return std::string_view::npos;
}

}  // namespace

Result<WildcardPattern> WildcardPattern::compile(std::string_view pattern) {
  // A literal character of the pattern must match whole characters of the text: with a broken
  // sequence in the pattern, where a character of the text begins would depend on where a match
  // began, and the leftmost match of a piece would no longer be the best one.
  if (const std::size_t at = first_invalid_utf8(pattern); at != std::string_view::npos)
    return fail("invalid pattern: not UTF-8 at byte " + std::to_string(at));
  WildcardPattern p;
  p.text_ = std::string(pattern);
  p.leading_star_ = pattern.starts_with('*');
  p.trailing_star_ = pattern.ends_with('*');
  std::string run;
  bool after_star = false;
  for (char c : pattern) {
    if (c == '*') {
      if (!after_star && (!run.empty() || !p.pieces_.empty())) p.pieces_.push_back(run);
      run.clear();
      after_star = true;
    } else {
      run.push_back(c);
      after_star = false;
    }
  }
  if (!run.empty() || !after_star) p.pieces_.push_back(run);
  return p;
}

bool WildcardPattern::matches(std::string_view text) const {
  if (!leading_star_ && !trailing_star_ && pieces_.size() == 1) {
    return match_piece(pieces_[0], text, 0) == text.size();
  }
  std::size_t pos = 0;
  std::size_t first = 0;
  std::size_t last = pieces_.size();
  if (!leading_star_) {
    if (pieces_.empty()) return text.empty();
    pos = match_piece(pieces_[0], text, 0);
    if (pos == std::string_view::npos) return false;
    first = 1;
  }
  if (!trailing_star_ && last > first) --last;
  // Each middle piece at its leftmost place: an earlier start never ends later.
  for (std::size_t k = first; k < last; ++k) {
    std::size_t end = std::string_view::npos;
    for (std::size_t at = pos; at <= text.size(); at += at < text.size() ? code_point_length(text, at) : 1) {
      end = match_piece(pieces_[k], text, at);
      if (end != std::string_view::npos) break;
    }
    if (end == std::string_view::npos) return false;
    pos = end;
  }
  if (trailing_star_) return true;
  if (last < first || last >= pieces_.size()) return pos == text.size();
  // The last piece must end exactly at the end of the text.
  for (std::size_t at = pos; at <= text.size(); at += at < text.size() ? code_point_length(text, at) : 1) {
    if (match_piece(pieces_[last], text, at) == text.size()) return true;
  }
  return false;
}

}  // namespace korvane::shell
