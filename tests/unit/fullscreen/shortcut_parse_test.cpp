/*
 * Checks parse_shortcut: accepted texts give modifier bits and one canonical key name whatever the
 * case, spaces, modifier order or alias used; the id depends only on that pair; rejected texts
 * give an error whose message holds a stated reason.
 */
#include <gtest/gtest.h>

#include "korvane/shell/shortcuts.h"

namespace {

using namespace korvane::shell;

struct Good {
  const char* text;
  // Expected bits, built by OR-ing the MOD_ constants, e.g. MOD_CTRL | MOD_SHIFT for
  // "Ctrl+Shift+K".
  std::uint32_t modifiers;
  // Canonical key name expected whatever was typed: "esc" gives "Escape", "Return" gives "Enter".
  const char* key;
};

TEST(ParseShortcut, AcceptsModifiersAndOneKeyInAnyCase) {
  const Good cases[] = {
      {"F11", MOD_NONE, "F11"},
      {"f11", MOD_NONE, "F11"},
      {"Ctrl+Shift+K", MOD_CTRL | MOD_SHIFT, "K"},
      {"alt+F4", MOD_ALT, "F4"},
      {"CONTROL+alt+delete", MOD_CTRL | MOD_ALT, "Delete"},
      {" Shift + f1 ", MOD_SHIFT, "F1"},
      {"Super+space", MOD_SUPER, "Space"},
      {"ctrl+7", MOD_CTRL, "7"},
      {"Return", MOD_NONE, "Enter"},
      {"esc", MOD_NONE, "Escape"},
      {"F24", MOD_NONE, "F24"},
      {"Ctrl+Plus", MOD_CTRL, "Plus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_shortcut(c.text);
    // The message after << is streamed only when the assertion fails, so error() is read only when
    // there is an error.
    ASSERT_TRUE(s.has_value()) << s.error().message;
    EXPECT_EQ(s->modifiers, c.modifiers);
    EXPECT_EQ(s->key, c.key);
  }
}

TEST(ParseShortcut, IdDependsOnModifiersAndKeyOnly) {
  auto id = [](const char* t) { return parse_shortcut(t).value().id; };
  EXPECT_EQ(id("Ctrl+Shift+K"), id("shift+ctrl+k"));
  EXPECT_EQ(id("Return"), id("Enter"));
  EXPECT_EQ(parse_shortcut("F11").value(), parse_shortcut("f11").value());

  const char* distinct[] = {"F11", "Shift+F11", "Ctrl+F11", "Alt+F11", "Super+F11", "Ctrl+Shift+F11",
                            "F1",  "F12",       "K",        "Ctrl+K",  "Space",     "F24"};
  // Each of the 12 texts is compared with the 11 others, 132 ordered pairs, so any two of them
  // sharing an id fails with both named.
  for (const char* a : distinct)
    for (const char* b : distinct)
      if (std::string_view(a) != b) {
        EXPECT_NE(id(a), id(b)) << a << " vs " << b;
      }
}

struct Bad {
  const char* text;
  const char* message;
};

TEST(ParseShortcut, RejectsWithAClearReason) {
  const Bad cases[] = {
      {"", "invalid shortcut \"\": empty shortcut"},
      {"   ", "empty shortcut"},
      {"F25", "unknown key \"F25\""},
      {"F0", "unknown key \"F0\""},
      {"F1x", "unknown key \"F1x\""},
      {"Ctrl+F2a", "unknown key \"F2a\""},
      {"F011", "unknown key \"F011\""},
      {"F111", "unknown key \"F111\""},
      {"Ctrl+Kx", "unknown key \"Kx\""},
      {"Ctrl+Hyper", "unknown key \"Hyper\""},
      {"CmdOrCtrl+K", "unknown key \"CmdOrCtrl\""},
      {"Ctrl+Shift", "no key, only modifiers"},
      {"alt", "no key, only modifiers"},
      {"A+B", "more than one key"},
      {"Ctrl+F11+F12", "more than one key"},
      {"Ctrl++K", "empty part"},
      {"F11+", "empty part"},
      {"Ctrl+ctrl+K", "modifier \"ctrl\" given twice"},
      {"K+Ctrl", "modifier \"Ctrl\" after the key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_shortcut(c.text);
    ASSERT_FALSE(s.has_value());
    // Matched as a substring, so only the reason must appear; the first case also pins the quoted
    // input and the "invalid shortcut" prefix.
    EXPECT_NE(s.error().message.find(c.message), std::string::npos) << s.error().message;
  }
}

}  // namespace
