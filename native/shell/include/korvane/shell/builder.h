// The application builder and the run operation.
#pragma once

#include <memory>
#include <vector>

#include "korvane/shell/command.h"
#include "korvane/shell/context.h"
#include "korvane/shell/plugin.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"

namespace korvane::shell {

using WindowEventListener = void (*)(const AppWindowPtr& window, const WindowEvent& event);
using SetupHook = Result<void> (*)(const ShellHandle& app);

class Builder {
 public:
  Builder() = default;
  Builder(Builder&&) noexcept = default;
  Builder& operator=(Builder&&) noexcept = default;

  Builder& plugin(std::unique_ptr<Plugin> p) {
    plugins_.push_back(std::move(p));
    return *this;
  }
  Builder& invoke_handler(CommandHandler h) {
    handler_ = h;
    return *this;
  }
  Builder& on_window_event(WindowEventListener l) {
    listeners_.push_back(l);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = hook;
    return *this;
  }

  std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  CommandHandler handler() const { return handler_; }
  const std::vector<WindowEventListener>& window_listeners() const { return listeners_; }
  SetupHook setup_hook() const { return setup_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_ = nullptr;  // default: serves no command
  std::vector<WindowEventListener> listeners_;
  SetupHook setup_ = nullptr;  // default: does nothing
};

// Builds the application from the builder and the context, and runs its event loop on the
// calling thread. Comes back only with an error from building or starting the application;
// when the loop ends the shell ends the process itself.
Result<void> run_application(Builder builder, AppContext context);

}  // namespace korvane::shell
