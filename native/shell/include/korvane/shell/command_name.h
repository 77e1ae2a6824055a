// The parts of a script-bridge command's name. The application's own commands have plain names
// ("greet"); the shell's modules and the plug-ins are called as "plugin:<module>|<command>".
#pragma once

#include <string_view>

namespace korvane::shell {

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

enum class CommandKind {
  App,        // no "plugin:" prefix: the application's command handler serves it
  Module,     // "plugin:<module>|<command>"
  Malformed,  // "plugin:" without a bar: nobody serves it
};

struct CommandName {
  CommandKind kind = CommandKind::App;
  std::string_view module;   // between the prefix and the first bar (Module only)
  std::string_view command;  // after that bar; the whole name for an App command
};

// Views into `name`, which must outlive the result.
constexpr CommandName split_command_name(std::string_view name) {
  if (!name.starts_with(PLUGIN_PREFIX)) return {CommandKind::App, {}, name};
  const std::string_view rest = name.substr(PLUGIN_PREFIX.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {CommandKind::Malformed, {}, {}};
  return {CommandKind::Module, rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace korvane::shell
