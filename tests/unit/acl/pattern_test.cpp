#include <gtest/gtest.h>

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

}  // namespace
