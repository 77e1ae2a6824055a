// The GTK3 + WebKitGTK backend's running application, for the backend's own files (bridge,
// shortcuts, opener). Nothing outside native/shell/gtk includes this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "korvane/shell/builder.h"
#include "korvane/shell/context.h"
#include "korvane/shell/window.h"
#include "main_loop.h"
#include "owned.h"

namespace korvane::shell::gtk {

// A small pool of worker threads for fire-and-forget tasks (ShellHandle::spawn).
class TaskRunner {
 public:
  explicit TaskRunner(unsigned threads);
  ~TaskRunner();
  void post(std::function<void()> task);

 private:
  void work();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  unsigned threads_;
  std::vector<std::thread> workers_;  // started on the first task
};

class GtkRuntime;

// A web view whose web process ended without being asked to (it crashed, was killed, or went over
// its memory limit) loads the page it showed again, in a new web process. Of the ends that fall
// within WEB_PROCESS_RESTART_WINDOW of each other, the first WEB_PROCESS_RELOADS reload the page,
// the next one loads the window's start page, and after that no web process is started: a page
// that takes its process down at every load does not keep the machine busy restarting it. The
// window then says so over the view, with a button that loads the start page in a new web process
// and counts the ends afresh.
inline constexpr int WEB_PROCESS_RELOADS = 3;
inline constexpr std::chrono::seconds WEB_PROCESS_RESTART_WINDOW{60};

// A toplevel GtkWindow holding one WebKitWebView. All members are touched on the main thread.
class GtkAppWindow : public AppWindow, public std::enable_shared_from_this<GtkAppWindow> {
 public:
  GtkAppWindow(std::shared_ptr<GtkRuntime> runtime, std::string label);
  ~GtkAppWindow() override;

  const std::string& label() const override { return label_; }
  ShellHandle app_handle() const override;

  Result<bool> is_fullscreen() override;
  Result<void> set_fullscreen(bool on) override;
  Result<bool> is_minimized() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<std::string> url() override;
  Result<std::string> title() override;
  Result<void> eval(std::string script) override;

  // Main thread only; null once the window has been destroyed.
  GtkWindow* gtk_window() const { return window_; }

 private:
  friend class GtkRuntime;
  Result<void> create(const WindowDesc& desc);
  void connect_signals();
  // The signals' handlers, connected swapped: the window first, the instance last.
  static gboolean on_focus_in(GtkAppWindow* self, GdkEvent*, GtkWidget*);
  static gboolean on_focus_out(GtkAppWindow* self, GdkEvent*, GtkWidget*);
  static gboolean on_configure(GtkAppWindow* self, GdkEvent* event, GtkWidget*);
  static gboolean on_delete(GtkAppWindow* self, GdkEvent*, GtkWidget*);
  static gboolean on_state(GtkAppWindow* self, GdkEventWindowState* event, GtkWidget*);
  static void on_destroy(GtkAppWindow* self, GtkWidget*);
  static void on_web_process_terminated(GtkAppWindow* self, WebKitWebProcessTerminationReason reason,
                                        WebKitWebView*);
  static void on_load_changed(GtkAppWindow* self, WebKitLoadEvent event, WebKitWebView*);
  static void on_try_again(GtkAppWindow* self, GtkButton*);
  void restart_web_process();
  void show_stopped(bool shown);
  // Runs one of the operations above on the main loop, once the window is known to be open.
  template <class F>
  auto while_open(F op) -> std::invoke_result_t<F&>;

  // Whether the view's page can run a script: Live; Restarting from the end of its web process
  // (or from "try again") until the page loaded in the new one has committed; Dead once the
  // restarts have been given up.
  enum class Page { Live, Restarting, Dead };

  std::weak_ptr<GtkRuntime> runtime_;
  std::string label_;
  std::string start_uri_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Over the view while the page is Dead (and until the page loaded by its button has committed):
  // the message and its "try again" button. Widgets of the toplevel, which owns them.
  GtkWidget* stopped_ = nullptr;
  GtkWidget* try_again_ = nullptr;
  Page page_ = Page::Live;
  std::deque<std::chrono::steady_clock::time_point> process_ends_;  // within WEB_PROCESS_RESTART_WINDOW
  GdkWindowState state_ = GdkWindowState(0);
  int last_x_ = -1, last_y_ = -1, last_w_ = -1, last_h_ = -1;
  // Those of the toplevel and of the view; disconnected when the toplevel is destroyed, or here
  // when the window goes first.
  SignalConnections signals_;
};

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

// Serves the asset store at the application's origin, APP_ORIGIN of acl.h (asset_scheme.cpp).
void register_asset_scheme(GtkRuntime& runtime, WebKitWebContext* context);

// The page address for a page of the application ("index.html" -> korvane://localhost/index.html);
// absolute addresses pass unchanged.
std::string app_url(std::string_view page);

}  // namespace korvane::shell::gtk
