// The floor program: the least a GTK3 + WebKitGTK 4.1 program does to show the front-end. One
// window of 1280 x 660, the files of src/ served from memory through the "korvane" scheme at the
// same origin as the product, nothing else. It exists only to be measured against (bench/run).
//
//   korvane_floor [--accel=default|never|always|on-demand] [--page=index.html] [--quit-after-load]
//
// When the page's load has finished it prints "load-finished <CLOCK_MONOTONIC ns>" on stdout.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "floor_files.h"

namespace {

bool g_quit_after_load = false;

const char* content_type(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return "application/octet-stream";
  static const struct {
    const char* ext;
    const char* type;
  } types[] = {
      {".html", "text/html"},      {".js", "text/javascript"}, {".css", "text/css"},
      {".gif", "image/gif"},       {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
      {".png", "image/png"},       {".avif", "image/avif"},    {".svg", "image/svg+xml"},
      {".webp", "image/webp"},     {".otf", "font/otf"},       {".ttf", "font/ttf"},
      {".woff", "font/woff"},      {".woff2", "font/woff2"},   {".json", "application/json"},
      {".ico", "image/x-icon"},
  };
  for (const auto& t : types)
    if (g_ascii_strcasecmp(dot, t.ext) == 0) return t.type;
  return "application/octet-stream";
}

const FloorFile* find_file(const char* path) {
  for (std::size_t i = 0; i < floor_file_count; ++i)
    if (std::strcmp(floor_files[i].path, path) == 0) return &floor_files[i];
  return nullptr;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const FloorFile* file = find_file(path != nullptr && *path != '\0' ? path : "/");
  if (file == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(file->end - file->begin);
  GInputStream* stream = g_memory_input_stream_new_from_data(file->begin, size, nullptr);
  webkit_uri_scheme_request_finish(request, stream, size, content_type(file->path));
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("load-finished %lld\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  if (g_quit_after_load) gtk_main_quit();
}

bool parse_policy(const char* value, int* policy) {
  if (std::strcmp(value, "default") == 0) *policy = -1;
  else if (std::strcmp(value, "never") == 0) *policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  else if (std::strcmp(value, "always") == 0) *policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  else if (std::strcmp(value, "on-demand") == 0)
    *policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int policy = -1;
  const char* page = "index.html";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--accel=", 8) == 0 && parse_policy(argv[i] + 8, &policy)) continue;
    if (std::strncmp(argv[i], "--page=", 7) == 0) { page = argv[i] + 7; continue; }
    if (std::strcmp(argv[i], "--quit-after-load") == 0) { g_quit_after_load = true; continue; }
    std::fprintf(stderr,
                 "usage: %s [--accel=default|never|always|on-demand] [--page=PAGE] "
                 "[--quit-after-load]\n",
                 argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "korvane", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "korvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "korvane");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Korvane floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 660);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (policy >= 0) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(
        settings, static_cast<WebKitHardwareAccelerationPolicy>(policy));
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  gchar* uri = g_strconcat("korvane://localhost/", page, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
