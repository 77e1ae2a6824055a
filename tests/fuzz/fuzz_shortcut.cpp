// libFuzzer target: the shortcut parser, which also reads the texts that pages hand to the
// global-shortcut plug-in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = korvane::shell::parse_shortcut(text);

  if (parsed) {
    check(!parsed->key.empty());
    check((parsed->modifiers & ~0xFu) == 0);
    // The canonical text reads back as the same shortcut, id included.
    const auto again = korvane::shell::parse_shortcut(written(*parsed));
    check(again.has_value() && *again == *parsed);
  } else {
    // A refusal names the text it refused.
    check(parsed.error().category == "shortcut");
    check(parsed.error().message.starts_with("invalid shortcut \"" + std::string(text) + "\": "));
  }
  // Letter case and white space around the text do not change what it means.
  check(same_outcome(korvane::shell::parse_shortcut(ascii_upper(text)), parsed));
  check(same_outcome(korvane::shell::parse_shortcut(" " + std::string(text) + "\t"), parsed));
  return 0;
}
