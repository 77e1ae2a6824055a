// Global (system-wide) keyboard shortcuts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/plugin.h"

namespace korvane::shell {

enum Modifier : std::uint32_t { MOD_NONE = 0, MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4, MOD_SUPER = 8 };

struct Shortcut {
  std::uint32_t modifiers = MOD_NONE;
  std::string key;       // canonical key name, e.g. "F11", "A", "Space"
  std::uint32_t id = 0;  // derived from modifiers and key
  bool operator==(const Shortcut&) const = default;
};

// "F11", "Ctrl+Shift+K", "alt+f4": modifiers and one key, '+'-separated, case-insensitive.
Result<Shortcut> parse_shortcut(std::string_view text);

enum class ShortcutState { Pressed, Released };
struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
};

using ShortcutHandler = void (*)(const ShellHandle& app, const Shortcut& shortcut, ShortcutEvent event);

struct GlobalShortcutOptions {
  std::vector<Shortcut> shortcuts;  // preset shortcuts, registered at start
  ShortcutHandler handler = nullptr;
};

class GlobalShortcuts : public Plugin {
 public:
  static constexpr std::string_view NAME = "global-shortcut";
  std::string_view name() const override { return NAME; }
  // Errors: "already registered", "not registered", or the system's refusal.
  virtual Result<void> register_shortcut(const Shortcut& s) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& s) = 0;
  virtual bool is_registered(const Shortcut& s) = 0;
};

std::unique_ptr<GlobalShortcuts> make_global_shortcuts(GlobalShortcutOptions options);

}  // namespace korvane::shell
