// Plug-in services added to the application builder.
#pragma once

#include <string_view>
#include <vector>

#include "korvane/shell/command.h"
#include "korvane/shell/shell_handle.h"

namespace korvane::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The plug-in identifier: manifest key and the module in "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;
  // Scripts of the plug-in's own that the shell runs in every page of the application's own
  // origin, after the bridge scripts (where the global bridge is on).
  virtual std::vector<std::string_view> page_scripts() const { return {}; }
  // Called on the main thread once the running application exists, before the setup hook.
  virtual void start(const ShellHandle& app) { (void)app; }
  // Serves "plugin:<name>|<command>" calls that the access check let through. `command` is the
  // part after the bar. Returns false for a command it does not know (shell: "not supported").
  virtual bool handle(std::string_view command, CommandRequest& request) {
    (void)command;
    (void)request;
    return false;
  }
};

}  // namespace korvane::shell
