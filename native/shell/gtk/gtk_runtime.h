// The GTK3 + WebKitGTK backend's running application (runtime.cpp). Besides run_application, only
// the URL opener includes this header. Nothing outside native/shell/gtk does.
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

#include "app_window.h"
#include "bridge.h"
#include "korvane/shell/builder.h"
#include "korvane/shell/context.h"
#include "korvane/shell/router.h"
#include "korvane/shell/window.h"
#include "owned.h"
#include "task_runner.h"

namespace korvane::shell::gtk {

// The running application: the web context and what it serves, the windows by label, the
// plug-ins, the task runner, and the main loop (run). Its parts are handed what each uses when the
// runtime builds them; only the URL opener (a plug-in, started with the application's handle) asks
// the runtime for the access authority.
class GtkRuntime : public AppRuntime, public WindowHost, public std::enable_shared_from_this<GtkRuntime> {
 public:
  GtkRuntime(Builder builder, AppContext context);
  ~GtkRuntime() override;

  // Starts the application (web context, schemes, plug-ins), runs the setup hook and the main
  // loop, then ends the process itself; comes back only with an error from starting.
  Result<void> run();

  // AppRuntime
  AppWindowPtr get_window(std::string_view label) override;
  Result<AppWindowPtr> create_window(WindowDesc desc) override;
  void spawn_task(std::function<void()> task) override;
  Plugin* plugin(std::string_view name) override;

  // WindowHost
  ShellHandle handle() override { return ShellHandle(shared_from_this()); }
  void window_event(const std::shared_ptr<GtkAppWindow>& window, const WindowEvent& event) override;
  void window_closed(const std::string& label) override;

  const AccessAuthority* authority() const { return context_.authority.get(); }

 private:
  Result<void> start();  // web context, asset scheme, bridge, keyring, plug-ins
  void run_setup_hook();
  // Runs a callback of the application (listener, hook, handler) so that a fatal error in it
  // ends the loop and reaches run()'s caller instead of unwinding through GTK.
  template <class F>
  void guarded(F&& fn) {
    try {
      fn();
    } catch (...) {
      fail_fatally(std::current_exception());
    }
  }
  void fail_fatally(std::exception_ptr error);
  // The window holding `view`, or null (main thread).
  AppWindowPtr window_for_view(WebKitWebView* view);
  // Every live window (main thread).
  std::vector<std::shared_ptr<GtkAppWindow>> windows();

  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_ = nullptr;
  std::vector<WindowEventListener> listeners_;
  SetupHook setup_ = nullptr;
  AppContext context_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitSettings> settings_;
  // Made once the runtime has its handle (start): the router of every bridge call, what the
  // transport hands calls to, and what each new view gets.
  std::optional<CommandRouter> router_;
  BridgeEnds bridge_;
  PageScripts page_scripts_;
  ViewSetup view_setup_;
  std::mutex windows_lock_;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  TaskRunner tasks_{2};
  std::exception_ptr fatal_;
  std::optional<Error> setup_error_;
};

}  // namespace korvane::shell::gtk
