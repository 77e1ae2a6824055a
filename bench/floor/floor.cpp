// The floor program: the least a GTK3 + WebKitGTK 4.1 program does to show the front-end. One
// window of 1280 x 660, the files of src/ served from memory through the "korvane" scheme at the
// same origin as the product, nothing else. It exists only to be measured against (bench/run).
//
//   korvane_floor [--accel=default|never|always|on-demand] [--page=index.html] [--quit-after-load]
//   korvane_floor --ipc-floor=N [--accel=...]
//
// When the page's load has finished it prints "load-finished <CLOCK_MONOTONIC ns>" on stdout.
// With --ipc-floor it measures instead the least round trip the engine allows for the script
// bridge's transport: a page POSTs N calls one after another to the "korvane-ipc" scheme, which
// reads the body and answers "null" at once; it prints "ipc-report <json>" (the page's timings)
// and "ipc-native <json>" (the gaps in microseconds between consecutive arrivals of the single
// calls, each one round trip on the native clock) and quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "floor_files.h"

namespace {

bool g_quit_after_load = false;
constexpr std::size_t IPC_WARMUP = 200;  // as WARMUP of the page
std::size_t g_ipc_single_calls = 2000;
std::vector<gint64> g_ipc_arrivals;  // monotonic microseconds of every call but the report

// The page of --ipc-floor: the same timing as the bridge's own round-trip benchmark (single calls
// and the mean call of batches of 10, after a warm-up), on a bare fetch to the second scheme.
constexpr char IPC_PAGE[] = R"(<!doctype html><html><head><meta charset="utf-8"><title>ipc floor</title>
</head><body><script>
const N = Number(location.hash.slice(1)) || 2000, WARMUP = 200, BATCH = 10;
const call = (cmd, args) => fetch('korvane-ipc://localhost/' + encodeURIComponent(cmd),
    { method: 'POST', body: JSON.stringify(args), cache: 'no-store' }).then(r => r.json());
(async () => {
  for (let i = 0; i < WARMUP; i++) await call('greet', { name: 'bench' });
  const single = [];
  for (let i = 0; i < N; i++) {
    const t0 = performance.now();
    await call('greet', { name: 'bench' });
    single.push(performance.now() - t0);
  }
  const batches = [];
  for (let k = 0; k < N / BATCH; k++) {
    const t0 = performance.now();
    for (let i = 0; i < BATCH; i++) await call('greet', { name: 'bench' });
    batches.push((performance.now() - t0) / BATCH);
  }
  await fetch('korvane-ipc://localhost/__report', { method: 'POST', body: JSON.stringify({ single, batches }) });
})();
</script></body></html>)";

void answer_ipc(WebKitURISchemeRequest* request, const char* body, gsize size) {
  GBytes* bytes = g_bytes_new_static(body, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "korvane://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// korvane-ipc://localhost/<cmd>: reads the arguments, answers null; the report ends the program.
void serve_ipc(WebKitURISchemeRequest* request, gpointer) {
  const gint64 arrival = g_get_monotonic_time();
  GString* body = g_string_new(nullptr);
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[4096];
    gssize n;
    while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
      g_string_append_len(body, buf, n);
    g_object_unref(in);
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && std::strcmp(path, "/__report") == 0) {
    std::printf("ipc-report %s\n", body->str);
    std::string gaps = "[";
    for (std::size_t i = IPC_WARMUP + 1; i < IPC_WARMUP + g_ipc_single_calls && i < g_ipc_arrivals.size();
         ++i)
      gaps += (gaps.size() > 1 ? "," : "") + std::to_string(g_ipc_arrivals[i] - g_ipc_arrivals[i - 1]);
    std::printf("ipc-native %s]\n", gaps.c_str());
    std::fflush(stdout);
    gtk_main_quit();
  } else
    g_ipc_arrivals.push_back(arrival);
  g_string_free(body, TRUE);
  static const char NULL_JSON[] = "null";
  answer_ipc(request, NULL_JSON, sizeof NULL_JSON - 1);
}

const char* content_type(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return "application/octet-stream";
  static const struct {
    const char* ext;
    const char* type;
  } types[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},
      {".gif", "image/gif"},    {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
      {".png", "image/png"},    {".avif", "image/avif"},    {".svg", "image/svg+xml"},
      {".webp", "image/webp"},  {".otf", "font/otf"},       {".ttf", "font/ttf"},
      {".woff", "font/woff"},   {".woff2", "font/woff2"},   {".json", "application/json"},
      {".ico", "image/x-icon"},
  };
  for (const auto& t : types)
    if (g_ascii_strcasecmp(dot, t.ext) == 0) return t.type;
  return "application/octet-stream";
}

const FloorFile* find_file(const char* path) {
  static const FloorFile ipc_page = {"/__ipc-floor.html", reinterpret_cast<const unsigned char*>(IPC_PAGE),
                                     reinterpret_cast<const unsigned char*>(IPC_PAGE) + sizeof IPC_PAGE - 1};
  if (std::strcmp(path, ipc_page.path) == 0) return &ipc_page;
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
  std::printf("load-finished %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  if (g_quit_after_load) gtk_main_quit();
}

bool parse_policy(const char* value, int* policy) {
  if (std::strcmp(value, "default") == 0)
    *policy = -1;
  else if (std::strcmp(value, "never") == 0)
    *policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  else if (std::strcmp(value, "always") == 0)
    *policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  else if (std::strcmp(value, "on-demand") == 0)
    *policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int policy = -1;
  const char* page = "index.html";
  const char* ipc_calls = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--accel=", 8) == 0 && parse_policy(argv[i] + 8, &policy)) continue;
    if (std::strncmp(argv[i], "--page=", 7) == 0) {
      page = argv[i] + 7;
      continue;
    }
    if (std::strcmp(argv[i], "--quit-after-load") == 0) {
      g_quit_after_load = true;
      continue;
    }
    if (std::strncmp(argv[i], "--ipc-floor=", 12) == 0) {
      ipc_calls = argv[i] + 12;
      continue;
    }
    std::fprintf(stderr,
                 "usage: %s [--accel=default|never|always|on-demand] [--page=PAGE] "
                 "[--quit-after-load] [--ipc-floor=N]\n",
                 argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "korvane", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "korvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "korvane");
  if (ipc_calls != nullptr) {
    if (const long n = std::strtol(ipc_calls, nullptr, 10); n > 0)
      g_ipc_single_calls = static_cast<std::size_t>(n);
    webkit_web_context_register_uri_scheme(context, "korvane-ipc", serve_ipc, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "korvane-ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "korvane-ipc");
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Korvane floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 660);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (policy >= 0) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     static_cast<WebKitHardwareAccelerationPolicy>(policy));
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  gchar* uri = ipc_calls != nullptr ? g_strconcat("korvane://localhost/__ipc-floor.html#", ipc_calls, nullptr)
                                    : g_strconcat("korvane://localhost/", page, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
