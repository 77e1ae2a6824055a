// Wildcard patterns ("*" any run of characters, "?" one character), compiled once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/error.h"

namespace korvane::shell {

class WildcardPattern {
 public:
  // Fails ("pattern") when the pattern is not valid UTF-8.
  static Result<WildcardPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;  // whole text, case-sensitive
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> pieces_;  // literal runs between '*'
  bool leading_star_ = false;
  bool trailing_star_ = false;
};

}  // namespace korvane::shell
