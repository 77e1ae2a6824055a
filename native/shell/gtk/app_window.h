// A window of the GTK backend: a toplevel with one web view, and how it brings the view's page
// back after its web process ended.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "korvane/shell/shell_handle.h"
#include "korvane/shell/web_process.h"
#include "korvane/shell/window.h"
#include "owned.h"

namespace korvane::shell::gtk {

class GtkAppWindow;

// What a window needs of the application that made it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual ShellHandle handle() = 0;
  // An event of the window, for the application's listeners.
  virtual void window_event(const std::shared_ptr<GtkAppWindow>& window, const WindowEvent& event) = 0;
  // The window's toplevel has gone.
  virtual void window_closed(const std::string& label) = 0;
};

// The engine's objects that every web view of the application shares, and what is added to each
// new one before its first page (the page scripts, the navigation policy).
struct ViewSetup {
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  std::function<void(WebKitWebView* view, const std::string& label)> attach;
};

// The window that holds a web view, or null (main thread).
using WindowOfView = std::function<AppWindowPtr(WebKitWebView* view)>;

// A web view whose web process ended without being asked to (it crashed, was killed, or went over
// its memory limit) loads its page again in a new one, as far as WebProcessEnds
// (korvane/shell/web_process.h) allows.

// A toplevel GtkWindow holding one WebKitWebView. All members are touched on the main thread.
class GtkAppWindow : public AppWindow, public std::enable_shared_from_this<GtkAppWindow> {
 public:
  // The toplevel with its view, shown, its start page loading (main thread); an error when GTK or
  // the engine cannot make them.
  static Result<std::shared_ptr<GtkAppWindow>> open(std::weak_ptr<WindowHost> host, const ViewSetup& setup,
                                                    const WindowDesc& desc);
  // For open() only (make_shared).
  GtkAppWindow(std::weak_ptr<WindowHost> host, std::string label);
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
  Result<PageSerial> page_serial() override;
  Result<PageSerial> eval(std::string script) override;

  // Main thread only; null once the window has been destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  Result<void> create(const ViewSetup& setup, const WindowDesc& desc);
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

  std::weak_ptr<WindowHost> host_;
  std::string label_;
  std::string start_uri_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Over the view while the page is Dead (and until the page loaded by its button has committed):
  // the message and its "try again" button. Widgets of the toplevel, which owns them.
  GtkWidget* stopped_ = nullptr;
  GtkWidget* try_again_ = nullptr;
  Page page_ = Page::Live;
  PageSerial commits_ = 0;  // the view's PageSerial (korvane/shell/window.h): its main frame's commits
  WebProcessEnds process_ends_;
  GdkWindowState state_ = GdkWindowState(0);
  int last_x_ = -1, last_y_ = -1, last_w_ = -1, last_h_ = -1;
  // Those of the toplevel and of the view; disconnected when the toplevel is destroyed, or here
  // when the window goes first.
  SignalConnections signals_;
};

}  // namespace korvane::shell::gtk
