// A measuring probe, preloaded (LD_PRELOAD) into a WebKitGTK program by bench/run; nothing in the
// product knows of it. It wraps the calls that start a web view's navigation, connects to that
// view's "load-changed" signal and reports, on the descriptor named by KORVANE_PROBE_FD:
//   "map <ns>"                      the first time a top-level window is mapped
//   "load-finished <ns> <uri>"     each time a main-frame load has finished
// with <ns> on CLOCK_MONOTONIC. The signal is the same one the floor program prints on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void report(const char* what, const char* detail) {
  static const int fd = [] {
    const char* env = std::getenv("KORVANE_PROBE_FD");
    return env != nullptr ? std::atoi(env) : -1;
  }();
  if (fd < 0) return;
  char line[2048];
  const int n = std::snprintf(line, sizeof line, "%s %lld %s\n", what, now_ns(),
                              detail != nullptr ? detail : "");
  if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) report("load-finished", webkit_web_view_get_uri(view));
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer) {
  static std::atomic<bool> seen{false};
  if (!seen.exchange(true)) report("map", nullptr);
  return FALSE;
}

void watch(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), "korvane-probe") != nullptr) return;
  g_object_set_data(G_OBJECT(view), "korvane-probe", GINT_TO_POINTER(1));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) {
    g_signal_connect(top, "map-event", G_CALLBACK(on_map_event), nullptr);
  } else {
    // Not in a window yet: watch for the moment it gets one.
    g_signal_connect(view, "map-event", G_CALLBACK(on_map_event), nullptr);
  }
}

// Keep the probe to this process: the web engine's helper processes get neither the preload nor
// the descriptor.
__attribute__((constructor)) void detach_from_children() {
  unsetenv("LD_PRELOAD");
  if (const char* env = std::getenv("KORVANE_PROBE_FD")) {
    const int fd = std::atoi(env);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
}

template <class Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void webkit_web_view_load_uri(WebKitWebView* view,
                                                                      const gchar* uri) {
  static auto real = next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri");
  watch(view);
  real(view, uri);
}

__attribute__((visibility("default"))) void webkit_web_view_load_request(WebKitWebView* view,
                                                                          WebKitURIRequest* req) {
  static auto real =
      next<void (*)(WebKitWebView*, WebKitURIRequest*)>("webkit_web_view_load_request");
  watch(view);
  real(view, req);
}

}  // extern "C"
