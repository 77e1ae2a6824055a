#include <gtest/gtest.h>

#include <string>

#include "korvane/shell/pattern.h"

namespace {

using korvane::shell::WildcardPattern;

TEST(WildcardPattern, Matches) {
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Row rows[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "anything", true},
      {"https://*", "https://a", true},
      {"https://*", "https://", true},
      {"https://*", "http://a", false},
      {"*.example", "a.example", true},
      {"*.example", "a.example.org", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},
      {"a*a", "a", false},
      {"a*a", "aa", true},
      {"a**b", "ab", true},
      {"*a*", "bab", true},
      {"*a*", "bbb", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"?", "é", true},
      {"?", "ab", false},
      {"*ab", "aab", true},
      {"ab*", "ab", true},
      {"x*yz", "xyzyz", true},
  };
  for (const auto& r : rows) {
    auto p = WildcardPattern::compile(r.pattern);
    ASSERT_TRUE(p) << r.pattern;
    EXPECT_EQ(p->matches(r.text), r.match) << r.pattern << " vs " << r.text;
    EXPECT_EQ(p->text(), r.pattern);
  }
}

// Bytes that are not UTF-8 make no pattern: where a character of the text begins would depend on
// where a match began ("*\xF0*_" used to miss "\xF0\xFF\xFF_\xF0_").
TEST(WildcardPattern, RefusesAPatternThatIsNotUtf8) {
  struct Row {
    const char* pattern;
    std::size_t at;  // the first byte that breaks it
  };
  const Row refused[] = {
      {"*\xF0*_", 1},           // a lead byte alone
      {"ab\xC3", 2},            // cut short at the end
      {"\xC3(", 0},             // a lead byte before no continuation
      {"a\x80", 1},             // a continuation byte alone
      {"\xC0\xAF", 0},          // overlong "/"
      {"\xE0\x80\xAF", 0},      // overlong "/"
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"main*\xFF", 5},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(::testing::PrintToString(std::string(r.pattern)));
    auto p = WildcardPattern::compile(r.pattern);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message, "invalid pattern: not UTF-8 at byte " + std::to_string(r.at));
  }
  for (const char* good : {"\xC3\xA9?", "*\xED\x9F\xBF", "\xF4\x8F\xBF\xBF*", "?\xEF\xBF\xBD"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(good)));
    EXPECT_TRUE(WildcardPattern::compile(good).has_value());
  }
}

}  // namespace
