// The GTK3 + WebKitGTK backend's running application, for the backend's own files (bridge,
// shortcuts, opener). Nothing outside native/shell/gtk includes this header.
#pragma once

#include <webkit2/webkit2.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/builder.h"
#include "korvane/shell/context.h"
#include "korvane/shell/window.h"
#include "owned.h"
#include "task_runner.h"

namespace korvane::shell::gtk {

class GtkAppWindow;

class GtkRuntime : public AppRuntime, public std::enable_shared_from_this<GtkRuntime> {
 public:
  GtkRuntime(Builder builder, AppContext context);
  ~GtkRuntime() override;

  // AppRuntime
  AppWindowPtr get_window(std::string_view label) override;
  Result<AppWindowPtr> create_window(WindowDesc desc) override;
  void spawn_task(std::function<void()> task) override;
  Plugin* plugin(std::string_view name) override;

  ShellHandle handle() { return ShellHandle(shared_from_this()); }

  // What the backend's other parts (the script bridge above all) work with.
  WebKitWebContext* web_context() const { return web_context_.get(); }
  const AppContext& context() const { return context_; }
  const AccessAuthority* authority() const { return context_.authority.get(); }
  std::span<const std::string_view> bridge_scripts() const { return context_.bridge_scripts; }
  bool global_bridge() const { return context_.config.global_bridge; }
  CommandHandler command_handler() const { return handler_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // The window holding `view`, or null (main thread).
  std::shared_ptr<GtkAppWindow> window_for_view(WebKitWebView* view);
  // Every live window (main thread).
  std::vector<std::shared_ptr<GtkAppWindow>> windows();

  // Runs a callback of the application (listener, hook, handler) so that a fatal error in it
  // ends the loop and reaches run_application's caller instead of unwinding through GTK.
  template <class F>
  void guarded(F&& fn) {
    try {
      fn();
    } catch (...) {
      fail_fatally(std::current_exception());
    }
  }

 private:
  friend class GtkAppWindow;
  friend Result<void> korvane::shell::run_application(Builder, AppContext);

  Result<void> start();  // web context, asset scheme, bridge, plug-ins
  void run_setup_hook();
  void dispatch_event(const std::shared_ptr<GtkAppWindow>& window, const WindowEvent& event);
  void window_destroyed(const std::string& label);
  void fail_fatally(std::exception_ptr error);

  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_ = nullptr;
  std::vector<WindowEventListener> listeners_;
  SetupHook setup_ = nullptr;
  AppContext context_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  std::mutex windows_lock_;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  TaskRunner tasks_{2};
  std::exception_ptr fatal_;
  std::optional<Error> setup_error_;
};

}  // namespace korvane::shell::gtk
