// libFuzzer target: the shortcut parser, which also reads the texts that pages hand to the
// global-shortcut plug-in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/shell/shortcuts.h"

namespace {

using korvane::shell::Shortcut;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The shortcut written out with its modifiers' names and its key's canonical name.
std::string written(const Shortcut& s) {
  std::string out;
  const std::pair<std::uint32_t, const char*> names[] = {{korvane::shell::MOD_SHIFT, "Shift"},
                                                         {korvane::shell::MOD_CTRL, "Ctrl"},
                                                         {korvane::shell::MOD_ALT, "Alt"},
                                                         {korvane::shell::MOD_SUPER, "Super"}};
  for (const auto& [modifier, name] : names)
    if (s.modifiers & modifier) out.append(name).push_back('+');
  return out + s.key;
}

// Two outcomes of the parser are the same when both are the same shortcut or both are refusals.
bool same_outcome(const korvane::shell::Result<Shortcut>& a, const korvane::shell::Result<Shortcut>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// ---- What the text means, read here from the names alone ----

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The C locale's white space, which may stand around every part.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view SPACE = " \t\n\v\f\r";
  const std::size_t first = s.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

std::optional<std::uint32_t> modifier_named(std::string_view lower) {
  const std::pair<std::string_view, std::uint32_t> NAMES[] = {
      {"shift", korvane::shell::MOD_SHIFT},  {"ctrl", korvane::shell::MOD_CTRL},
      {"control", korvane::shell::MOD_CTRL}, {"alt", korvane::shell::MOD_ALT},
      {"option", korvane::shell::MOD_ALT},   {"super", korvane::shell::MOD_SUPER},
      {"meta", korvane::shell::MOD_SUPER},   {"cmd", korvane::shell::MOD_SUPER},
      {"command", korvane::shell::MOD_SUPER}};
  for (const auto& [name, modifier] : NAMES)
    if (name == lower) return modifier;
  return std::nullopt;
}

// The key's canonical name: a letter or digit, F1 to F24 as written, or one of the named keys.
std::optional<std::string> key_named(std::string_view lower) {
  if (lower.size() == 1 && ((lower[0] >= 'a' && lower[0] <= 'z') || (lower[0] >= '0' && lower[0] <= '9')))
    return ascii_upper(lower);
  for (int n = 1; n <= 24; ++n)
    if (lower == "f" + std::to_string(n)) return "F" + std::to_string(n);
  const std::pair<std::string_view, std::string_view> NAMES[] = {{"space", "Space"},
                                                                 {"enter", "Enter"},
                                                                 {"return", "Enter"},
                                                                 {"tab", "Tab"},
                                                                 {"escape", "Escape"},
                                                                 {"esc", "Escape"},
                                                                 {"backspace", "Backspace"},
                                                                 {"delete", "Delete"},
                                                                 {"del", "Delete"},
                                                                 {"insert", "Insert"},
                                                                 {"home", "Home"},
                                                                 {"end", "End"},
                                                                 {"pageup", "PageUp"},
                                                                 {"pagedown", "PageDown"},
                                                                 {"up", "Up"},
                                                                 {"arrowup", "Up"},
                                                                 {"down", "Down"},
                                                                 {"arrowdown", "Down"},
                                                                 {"left", "Left"},
                                                                 {"arrowleft", "Left"},
                                                                 {"right", "Right"},
                                                                 {"arrowright", "Right"},
                                                                 {"printscreen", "PrintScreen"},
                                                                 {"pause", "Pause"},
                                                                 {"plus", "Plus"},
                                                                 {"minus", "Minus"},
                                                                 {"comma", "Comma"},
                                                                 {"period", "Period"}};
  for (const auto& [name, canonical] : NAMES)
    if (name == lower) return std::string(canonical);
  return std::nullopt;
}

// Modifiers, each at most once, then exactly one key, all '+'-separated: the modifiers and the
// key's canonical name, or nothing when the text is not a shortcut.
std::optional<std::pair<std::uint32_t, std::string>> meaning(std::string_view text) {
  std::uint32_t modifiers = 0;
  std::optional<std::string> key;
  for (;;) {
    const std::size_t plus = text.find('+');
    const std::string lower = ascii_lower(trimmed(text.substr(0, plus)));
    if (key) return std::nullopt;  // something after the key
    if (auto modifier = modifier_named(lower)) {
      if (modifiers & *modifier) return std::nullopt;
      modifiers |= *modifier;
    } else if (!(key = key_named(lower))) {
      return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  if (!key) return std::nullopt;
  return std::pair{modifiers, *key};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = korvane::shell::parse_shortcut(text);

  // Accepted exactly when every '+'-separated part is a known modifier or key name, as the
  // shortcut that those names give.
  const auto expected = meaning(text);
  check(parsed.has_value() == expected.has_value());
  if (parsed) {
    check(parsed->modifiers == expected->first && parsed->key == expected->second);
    check(!parsed->key.empty());
    check((parsed->modifiers & ~0xFu) == 0);
    // The canonical text reads back as the same shortcut, id included.
    const auto again = korvane::shell::parse_shortcut(written(*parsed));
    check(again.has_value() && *again == *parsed);
  } else {
    // A refusal names the text it refused.
    check(parsed.error().message.starts_with("invalid shortcut \"" + std::string(text) + "\": "));
  }
  // Letter case and white space around the text do not change what it means.
  check(same_outcome(korvane::shell::parse_shortcut(ascii_upper(text)), parsed));
  check(same_outcome(korvane::shell::parse_shortcut(" " + std::string(text) + "\t"), parsed));
  return 0;
}
