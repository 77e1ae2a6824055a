// A measuring probe, preloaded (LD_PRELOAD) into a WebKitGTK program by bench/run; nothing in the
// product knows of it. It wraps the calls that start a web view's navigation, connects to that
// view's "load-changed" signal and reports, on the descriptor named by KORVANE_PROBE_FD:
//   "map <ns>"                      the first time a top-level window is mapped
//   "load-finished <ns> <uri>"     each time a main-frame load has finished
// with <ns> on CLOCK_MONOTONIC. The signal is the same one the floor program prints on.
// With KORVANE_PROBE_TIMELINE=1 it also reports the steps on the way, for bench/run --only timeline:
//   "gtk-init <ns>"                 the program initialises GTK
//   "navigate <ns> <uri>"           the program asks a web view to load its first page
//   "served <ns> <uri>"             a custom-scheme request is answered (or failed)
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
  const int n =
      std::snprintf(line, sizeof line, "%s %lld %s\n", what, now_ns(), detail != nullptr ? detail : "");
  if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
}

bool timeline() {
  static const bool on = [] {
    const char* env = std::getenv("KORVANE_PROBE_TIMELINE");
    return env != nullptr && *env == '1';
  }();
  return on;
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

__attribute__((visibility("default"))) void gtk_init(int* argc, char*** argv) {
  static auto real = next<void (*)(int*, char***)>("gtk_init");
  if (timeline()) report("gtk-init", nullptr);
  real(argc, argv);
}

__attribute__((visibility("default"))) gboolean gtk_init_check(int* argc, char*** argv) {
  static auto real = next<gboolean (*)(int*, char***)>("gtk_init_check");
  if (timeline()) report("gtk-init", nullptr);
  return real(argc, argv);
}

__attribute__((visibility("default"))) void webkit_uri_scheme_request_finish(WebKitURISchemeRequest* request,
                                                                             GInputStream* stream,
                                                                             gint64 length,
                                                                             const gchar* type) {
  static auto real = next<void (*)(WebKitURISchemeRequest*, GInputStream*, gint64, const gchar*)>(
      "webkit_uri_scheme_request_finish");
  if (timeline()) report("served", webkit_uri_scheme_request_get_uri(request));
  real(request, stream, length, type);
}

__attribute__((visibility("default"))) void webkit_uri_scheme_request_finish_with_response(
    WebKitURISchemeRequest* request, WebKitURISchemeResponse* response) {
  static auto real = next<void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*)>(
      "webkit_uri_scheme_request_finish_with_response");
  if (timeline()) report("served", webkit_uri_scheme_request_get_uri(request));
  real(request, response);
}

__attribute__((visibility("default"))) void webkit_uri_scheme_request_finish_error(
    WebKitURISchemeRequest* request, GError* error) {
  static auto real =
      next<void (*)(WebKitURISchemeRequest*, GError*)>("webkit_uri_scheme_request_finish_error");
  if (timeline()) report("served", webkit_uri_scheme_request_get_uri(request));
  real(request, error);
}

__attribute__((visibility("default"))) void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static auto real = next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri");
  if (timeline()) report("navigate", uri);
  watch(view);
  real(view, uri);
}

__attribute__((visibility("default"))) void webkit_web_view_load_request(WebKitWebView* view,
                                                                         WebKitURIRequest* req) {
  static auto real = next<void (*)(WebKitWebView*, WebKitURIRequest*)>("webkit_web_view_load_request");
  if (timeline()) report("navigate", webkit_uri_request_get_uri(req));
  watch(view);
  real(view, req);
}

}  // extern "C"
