// Shortcut texts: "F11", "Ctrl+Shift+K", "alt+f4". Modifiers and exactly one key, separated by
// '+', matched without regard to case; whitespace around a part is ignored.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/shell/shortcuts.h"

namespace korvane::shell {
namespace {

// One spelling of a named key. Several spellings can share a canonical name and code, e.g. "esc"
// and "escape".
struct KeyName {
  std::string_view name;       // as written (any case)
  std::string_view canonical;  // what Shortcut::key holds
  std::uint32_t code;          // fixed per key: part of the shortcut's id
};

// Named keys beyond letters, digits and F1..F24. Codes are fixed numbers, never reordered, so
// an id means the same shortcut in every build.
constexpr std::array NAMED_KEYS = {
    KeyName{"space", "Space", 0x20},
    KeyName{"enter", "Enter", 0x0d},
    KeyName{"return", "Enter", 0x0d},
    KeyName{"tab", "Tab", 0x09},
    KeyName{"escape", "Escape", 0x1b},
    KeyName{"esc", "Escape", 0x1b},
    KeyName{"backspace", "Backspace", 0x08},
    KeyName{"delete", "Delete", 0x7f},
    KeyName{"del", "Delete", 0x7f},
    KeyName{"insert", "Insert", 0x80},
    KeyName{"home", "Home", 0x81},
    KeyName{"end", "End", 0x82},
    KeyName{"pageup", "PageUp", 0x83},
    KeyName{"pagedown", "PageDown", 0x84},
    KeyName{"up", "Up", 0x85},
    KeyName{"arrowup", "Up", 0x85},
    KeyName{"down", "Down", 0x86},
    KeyName{"arrowdown", "Down", 0x86},
    KeyName{"left", "Left", 0x87},
    KeyName{"arrowleft", "Left", 0x87},
    KeyName{"right", "Right", 0x88},
    KeyName{"arrowright", "Right", 0x88},
    KeyName{"printscreen", "PrintScreen", 0x89},
    KeyName{"pause", "Pause", 0x8a},
    KeyName{"plus", "Plus", 0x2b},
    KeyName{"minus", "Minus", 0x2d},
    KeyName{"comma", "Comma", 0x2c},
    KeyName{"period", "Period", 0x2e},
};
constexpr std::uint32_t F1_CODE = 0x100;  // F1..F24 are 0x100..0x117

// One spelling of a modifier. Aliases map to the same flag, e.g. "cmd", "meta" and "super" all
// give MOD_SUPER.
struct ModifierName {
  std::string_view name;
  Modifier modifier;
};
constexpr std::array MODIFIER_NAMES = {
    ModifierName{"shift", MOD_SHIFT}, ModifierName{"ctrl", MOD_CTRL},  ModifierName{"control", MOD_CTRL},
    ModifierName{"alt", MOD_ALT},     ModifierName{"option", MOD_ALT}, ModifierName{"super", MOD_SUPER},
    ModifierName{"meta", MOD_SUPER},  ModifierName{"cmd", MOD_SUPER},  ModifierName{"command", MOD_SUPER},
};

// Goes through unsigned char so that bytes above 0x7F are never passed to tolower as negative
// values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct ParsedKey {
  std::string canonical;
  std::uint32_t code;
};

// The part is tried in this order: a single letter or digit, then F1..F24, then the named keys.
// "k" gives "K" with code 0x4B. "f3" gives "F3" with code 0x102. "f25" and "f05" are refused
// rather than looked up as names. A lone "f" is the letter F.
std::optional<ParsedKey> parse_key(std::string_view part) {
  std::string l = lower(part);
  if (l.size() == 1 && std::isalnum(static_cast<unsigned char>(l[0]))) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(l[0])));
    return ParsedKey{std::string(1, c), static_cast<std::uint32_t>(c)};
  }
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' &&
      std::all_of(l.begin() + 1, l.end(), [](char c) { return c >= '0' && c <= '9'; }) && l[1] != '0') {
    int n = std::stoi(l.substr(1));
    if (n >= 1 && n <= 24)
      return ParsedKey{"F" + std::to_string(n), F1_CODE + static_cast<std::uint32_t>(n - 1)};
    return std::nullopt;
  }
  for (const auto& k : NAMED_KEYS)
    if (k.name == l) return ParsedKey{std::string(k.canonical), k.code};
  return std::nullopt;
}

// Matched against MODIFIER_NAMES after lowering, so "CTRL" and "Control" both give MOD_CTRL.
std::optional<Modifier> parse_modifier(std::string_view part) {
  std::string l = lower(part);
  for (const auto& m : MODIFIER_NAMES)
    if (m.name == l) return m.modifier;
  return std::nullopt;
}

Result<Shortcut> invalid(std::string_view text, std::string why) {
  return fail("invalid shortcut \"" + std::string(text) + "\": " + why);
}

}  // namespace

// Splits the text at each '+' and trims each part. Modifiers must come before the single key:
// "K+Ctrl" fails, and so does "Ctrl+Control", because both name the same flag.
Result<Shortcut> parse_shortcut(std::string_view text) {
  if (trim(text).empty()) return invalid(text, "empty shortcut");

  Shortcut s;
  std::optional<ParsedKey> key;
  std::string_view rest = text;
  while (true) {
    auto plus = rest.find('+');
    std::string_view part = trim(rest.substr(0, plus));
    // A '+' meant as the key leaves an empty part, e.g. "Ctrl++" splits into "Ctrl", "" and "".
    if (part.empty()) return invalid(text, "empty part (write \"Plus\" for the + key)");

    if (auto m = parse_modifier(part)) {
      if (key) return invalid(text, "modifier \"" + std::string(part) + "\" after the key");
      if (s.modifiers & *m) return invalid(text, "modifier \"" + std::string(part) + "\" given twice");
      s.modifiers |= *m;
    } else if (auto k = parse_key(part)) {
      if (key) return invalid(text, "more than one key");
      key = std::move(k);
    } else {
      return invalid(text, "unknown key \"" + std::string(part) + "\"");
    }

    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!key) return invalid(text, "no key, only modifiers");

  s.key = std::move(key->canonical);
  // The key code sits above the low 8 bits and the modifier flags are ORed in below it. F3 with no
  // modifiers gives 0x102 << 8 = 0x10200.
  s.id = (key->code << 8) | s.modifiers;
  return s;
}

}  // namespace korvane::shell
