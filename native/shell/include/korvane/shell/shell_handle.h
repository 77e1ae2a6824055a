// ShellHandle: cheap, copyable, thread-safe handle to the running application.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "korvane/shell/error.h"
#include "korvane/shell/window.h"

namespace korvane::shell {

class Plugin;

// What a running application offers to handles. The GTK backend implements it; unit tests
// implement it with fakes (tests/unit/fakes).
class AppRuntime {
 public:
  virtual ~AppRuntime() = default;
  virtual AppWindowPtr get_window(std::string_view label) = 0;      // null when none
  virtual Result<AppWindowPtr> create_window(WindowDesc desc) = 0;  // main thread only
  virtual void spawn_task(std::function<void()> task) = 0;          // the async task runner
  virtual Plugin* plugin(std::string_view name) = 0;                // null when not added
};

class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<AppRuntime> rt) : rt_(std::move(rt)) {}

  AppWindowPtr get_window(std::string_view label) const { return rt_->get_window(label); }
  void spawn(std::function<void()> task) const { rt_->spawn_task(std::move(task)); }
  // Plug-in service by type; T names itself with a static NAME. Null when absent.
  template <class T>
  T* plugin() const {
    return dynamic_cast<T*>(rt_->plugin(T::NAME));
  }
  const std::shared_ptr<AppRuntime>& runtime() const { return rt_; }

 private:
  std::shared_ptr<AppRuntime> rt_;
};

}  // namespace korvane::shell
