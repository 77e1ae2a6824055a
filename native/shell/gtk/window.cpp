// Windows: a toplevel GtkWindow with one WebKitWebView. Operations from other threads are
// carried out on the main loop (run_on_main) and wait for their result.
#include <gdk/gdkx.h>

#include <chrono>
#include <string>

#include "app_url.h"
#include "app_window.h"
#include "main_loop.h"
#include "navigation_policy.h"
#include "owned.h"
#include "pixbuf.h"

namespace korvane::shell::gtk {

GtkAppWindow::GtkAppWindow(std::weak_ptr<WindowHost> host, std::string label)
    : host_(std::move(host)), label_(std::move(label)) {}

Result<std::shared_ptr<GtkAppWindow>> GtkAppWindow::open(std::weak_ptr<WindowHost> host,
                                                         const ViewSetup& setup, const WindowDesc& desc) {
  auto window = std::make_shared<GtkAppWindow>(std::move(host), desc.label);
  if (auto made = window->create(setup, desc); !made) return std::unexpected(made.error());
  return window;
}

// A window that goes while its toplevel is still there (never once it is shown: the runtime keeps it
// until "destroy") takes its handlers along: nothing is left that points at it.
GtkAppWindow::~GtkAppWindow() = default;

ShellHandle GtkAppWindow::app_handle() const {
  auto host = host_.lock();
  return host ? host->handle() : ShellHandle(nullptr);
}

namespace {

// The window manager and task bars pick the size they show from a list; a large picture alone is
// not always taken (_NET_WM_ICON stays unset). Each size is scaled from the smallest one already
// made that is at least twice as large rather than from the full picture: the same look for less
// than half the work (scaling the 512-pixel picture seven times was the largest cost of our own
// on the way to the first page).
void set_icon_list(GtkWindow* window, GdkPixbuf* picture) {
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  GListPtr list(g_list_prepend(nullptr, picture));
  GObjectPtr<GdkPixbuf> made[7];
  static constexpr int SIZES[7] = {256, 128, 64, 48, 32, 24, 16};
  for (int i = 0; i < 7; ++i) {
    const int size = SIZES[i];
    if (size >= width) continue;
    GdkPixbuf* source = picture;
    for (int j = i - 1; j >= 0; --j) {
      if (made[j] && SIZES[j] >= 2 * size) {
        source = made[j].get();
        break;
      }
    }
    made[i] = adopt(gdk_pixbuf_scale_simple(source, size, size * height / width, GDK_INTERP_BILINEAR));
    if (made[i]) list.reset(g_list_prepend(list.release(), made[i].get()));
  }
  gtk_window_set_icon_list(window, list.get());  // the window takes references of its own
}

}  // namespace

Result<void> GtkAppWindow::create(const ViewSetup& setup, const WindowDesc& desc) {
  GObjectPtr<GdkPixbuf> icon = desc.icon ? pixbuf_from(*desc.icon) : nullptr;
  if (desc.icon && !icon) return fail("cannot make the picture into a window icon");
  // The toplevel is destroyed on the way out until the window holds it.
  Owned<GtkWidget, gtk_widget_destroy> win(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(win.get());
  gtk_window_set_title(window, desc.title.c_str());
  gtk_window_set_resizable(window, desc.resizable);
  if (desc.inner_size)
    gtk_window_set_default_size(window, static_cast<int>(desc.inner_size->width),
                                static_cast<int>(desc.inner_size->height));
  if (desc.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(desc.min_inner_size->width);
    hints.min_height = static_cast<int>(desc.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (desc.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context, "settings", setup.settings, nullptr));
  if (!view) return fail("cannot create the web view");
  // The view under an overlay that holds the message for a page that stopped: drawn by GTK, it
  // needs no web process. Each container sinks its child's floating reference.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  GtkWidget* message = gtk_label_new(page_stopped_text().c_str());
  try_again_ = gtk_button_new_with_label(try_again_text().c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(try_again_), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  gtk_widget_set_halign(try_again_, GTK_ALIGN_CENTER);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(column), message);
  gtk_container_add(GTK_CONTAINER(column), try_again_);
  gtk_widget_show_all(column);
  // Covers the whole view, in the window's own background: the dead page's last picture is not
  // left to look alive.
  stopped_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(stopped_), GTK_STYLE_CLASS_BACKGROUND);
  gtk_box_set_center_widget(GTK_BOX(stopped_), column);
  gtk_widget_set_no_show_all(stopped_, TRUE);  // hidden until the page stops
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), stopped_);
  window_ = GTK_WINDOW(win.release());
  view_ = WEBKIT_WEB_VIEW(view);
  connect_signals();
  if (setup.attach) setup.attach(view_, label_);
  start_uri_ = app_url(desc.page);
  webkit_web_view_load_uri(view_, start_uri_.c_str());
  // After the load has started: the web process starts while the icons are scaled.
  if (icon) set_icon_list(window_, icon.get());
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

// The handlers get `this`: the runtime keeps the window alive until "destroy", and the window
// disconnects them there.
void GtkAppWindow::connect_signals() {
  GtkWidget* w = GTK_WIDGET(window_);
  signals_.connect(w, "focus-in-event", on_focus_in, this);
  signals_.connect(w, "focus-out-event", on_focus_out, this);
  signals_.connect(w, "configure-event", on_configure, this);
  signals_.connect(w, "delete-event", on_delete, this);
  signals_.connect(w, "window-state-event", on_state, this);
  signals_.connect(w, "destroy", on_destroy, this);
  signals_.connect(view_, "web-process-terminated", on_web_process_terminated, this);
  signals_.connect(view_, "load-changed", on_load_changed, this);
  signals_.connect(try_again_, "clicked", on_try_again, this);
}

gboolean GtkAppWindow::on_focus_in(GtkAppWindow* w, GdkEvent*, GtkWidget*) {
  if (auto host = w->host_.lock())
    host->window_event(w->shared_from_this(), {WindowEventKind::Focused, true});
  return FALSE;
}

gboolean GtkAppWindow::on_focus_out(GtkAppWindow* w, GdkEvent*, GtkWidget*) {
  if (auto host = w->host_.lock())
    host->window_event(w->shared_from_this(), {WindowEventKind::Focused, false});
  return FALSE;
}

gboolean GtkAppWindow::on_configure(GtkAppWindow* w, GdkEvent* event, GtkWidget*) {
  const auto& c = event->configure;
  auto host = w->host_.lock();
  if (!host) return FALSE;
  if (c.x != w->last_x_ || c.y != w->last_y_) {
    w->last_x_ = c.x;
    w->last_y_ = c.y;
    host->window_event(w->shared_from_this(), {WindowEventKind::Moved, false});
  }
  if (c.width != w->last_w_ || c.height != w->last_h_) {
    w->last_w_ = c.width;
    w->last_h_ = c.height;
    host->window_event(w->shared_from_this(), {WindowEventKind::Resized, false});
  }
  return FALSE;
}

gboolean GtkAppWindow::on_delete(GtkAppWindow* w, GdkEvent*, GtkWidget*) {
  if (auto host = w->host_.lock())
    host->window_event(w->shared_from_this(), {WindowEventKind::CloseRequested, false});
  return FALSE;  // let GTK destroy the window
}

gboolean GtkAppWindow::on_state(GtkAppWindow* w, GdkEventWindowState* event, GtkWidget*) {
  w->state_ = event->new_window_state;
  return FALSE;
}

void GtkAppWindow::on_destroy(GtkAppWindow* w, GtkWidget*) {
  auto keep = w->shared_from_this();
  // Nothing reaches the window from here on: the web process that ends with the view (closing,
  // or the program's exit) is not restarted, and the toplevel's last events are not reported.
  w->signals_.disconnect();
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->stopped_ = nullptr;
  w->try_again_ = nullptr;
  if (auto host = w->host_.lock()) {
    host->window_event(keep, {WindowEventKind::Destroyed, false});
    host->window_closed(w->label_);
  }
}

void GtkAppWindow::on_web_process_terminated(GtkAppWindow* w, WebKitWebProcessTerminationReason reason,
                                             WebKitWebView*) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      // A fresh process starts with an empty heap as well: a page that grows past the limit
      // again meets the same bound on restarts as one that crashes.
      w->restart_web_process();
      return;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return;  // whoever ended it asked for it
  }
}

void GtkAppWindow::restart_web_process() {
  // A reload starts a new web process on the page that was shown (the current history entry);
  // there is none when the process ended before the first page committed.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  const bool page_shown = webkit_back_forward_list_get_current_item(history) != nullptr;
  const WebProcessRestart next = process_ends_.count(std::chrono::steady_clock::now(), page_shown);
  if (next == WebProcessRestart::Stop) {
    page_ = Page::Dead;
    show_stopped(true);
    return;
  }
  page_ = Page::Restarting;
  if (next == WebProcessRestart::Reload)
    webkit_web_view_reload(view_);
  else
    webkit_web_view_load_uri(view_, start_uri_.c_str());
}

void GtkAppWindow::on_load_changed(GtkAppWindow* w, WebKitLoadEvent event, WebKitWebView* view) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    ++w->commits_;
    const char* uri = webkit_web_view_get_uri(view);
    if (auto host = w->host_.lock())
      host->window_event(w->shared_from_this(), {WindowEventKind::PageShown, false, uri ? uri : ""});
  }
  // Committed: the new process shows the page; finished without a commit: the load failed, and
  // the view shows what it shows with a live process.
  if (w->page_ == Page::Restarting && (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)) {
    w->page_ = Page::Live;
    w->show_stopped(false);
  }
  // The view's one listener of its loads: the navigation policy learns of them from here, once the
  // document is counted.
  navigation_load_changed(view, event);
}

// The start page in a new web process, with no ends counted: a page that stopped because of
// something passing (the machine out of memory) gets its restarts again. Once is enough: a click
// while that load is under way changes nothing.
void GtkAppWindow::on_try_again(GtkAppWindow* w, GtkButton*) {
  if (w->page_ != Page::Dead) return;
  w->process_ends_.clear();
  w->page_ = Page::Restarting;
  webkit_web_view_load_uri(w->view_, w->start_uri_.c_str());
}

void GtkAppWindow::show_stopped(bool shown) {
  if (gtk_widget_get_visible(stopped_) == shown) return;
  gtk_widget_set_visible(stopped_, shown);
  // The keyboard goes with what is shown: Return presses the button, then reaches the page again.
  gtk_widget_grab_focus(shown ? try_again_ : GTK_WIDGET(view_));
}

// The operations run on the main loop, and answer window_closed_message() once the toplevel has
// been destroyed (window_ and view_ go together).
template <class F>
auto GtkAppWindow::while_open(F op) -> std::invoke_result_t<F&> {
  return run_on_main([&]() -> std::invoke_result_t<F&> {
    if (!window_ || !view_) return fail(window_closed_message());
    return op();
  });
}

Result<bool> GtkAppWindow::is_fullscreen() {
  return while_open([this]() -> Result<bool> { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

Result<void> GtkAppWindow::set_fullscreen(bool on) {
  return while_open([this, on]() -> Result<void> {
    if (on)
      gtk_window_fullscreen(window_);
    else
      gtk_window_unfullscreen(window_);
    return {};
  });
}

Result<bool> GtkAppWindow::is_minimized() {
  return while_open([this]() -> Result<bool> { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Result<void> GtkAppWindow::unminimize() {
  return while_open([this]() -> Result<void> {
    gtk_window_deiconify(window_);
    return {};
  });
}

Result<void> GtkAppWindow::set_focus() {
  return while_open([this]() -> Result<void> {
    // A timestamp from the X server lets the window manager see a fresh request rather than
    // an old one that focus-stealing prevention would refuse.
    guint32 when = GDK_CURRENT_TIME;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gw && GDK_IS_X11_WINDOW(gw)) when = gdk_x11_get_server_time(gw);
    gtk_window_present_with_time(window_, when);
    return {};
  });
}

Result<std::string> GtkAppWindow::url() {
  return while_open([this]() -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri) return fail("the web view shows no page");
    return std::string(uri);
  });
}

Result<std::string> GtkAppWindow::title() {
  return while_open([this]() -> Result<std::string> {
    const char* t = gtk_window_get_title(window_);
    return std::string(t ? t : "");
  });
}

Result<PageSerial> GtkAppWindow::page_serial() {
  return while_open([this]() -> Result<PageSerial> { return commits_; });
}

Result<PageSerial> GtkAppWindow::eval(std::string script) {
  return while_open([this, &script]() -> Result<PageSerial> {
    // No page to run it in: the new web process would meet its empty first document, ahead of
    // the page's own load. That load comes after this call, the page fresh: what a reload asks for.
    // Nor is the script kept for once the page has committed: the fresh page may have done then
    // what the reload was to make it do (taken a sign-in result), and a second load would end it
    // before it has finished.
    if (page_ == Page::Restarting) return fail(page_reloading_message());
    if (page_ == Page::Dead) return fail(page_not_restarted_message());
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return commits_;
  });
}

}  // namespace korvane::shell::gtk
