// korvane-keyring://localhost/: the pages' session key from the Secret Service (libsecret).
// Requests are served one at a time, so two pages asking to create the key at once get the same
// key. Nothing waits on the bus on the main loop: every Secret Service call is asynchronous and
// each request has a deadline. The key, once read, is kept in this process's memory (never on
// disk) so later page loads get it without a round trip on the bus.
#include "keyring.h"

#include <libsecret/secret.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "gtk_runtime.h"
#include "korvane/shell/acl.h"
#include "owned.h"
#include "scheme_response.h"
#include "secure_scheme.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* KEYRING_SCHEME = "korvane-keyring";
constexpr std::size_t KEY_BYTES = 32;
constexpr guint KEYRING_WAIT_MS = 10000;  // a locked keyring may ask the user to unlock it

enum class Mode { read, create };

struct Pending {
  GObjectPtr<WebKitURISchemeRequest> request;
  Mode mode;
};

struct Keyring {
  std::string identifier;  // the application's identifier: the item's label and schema name
  Owned<SecretSchema, secret_schema_unref> schema;
  std::optional<std::string> key;  // base64, once known
  std::deque<Pending> queue;       // the front one is being served
  GObjectPtr<GCancellable> cancellable;
  guint deadline = 0;
};

void reply(WebKitURISchemeRequest* request, int status, const char* reason, std::string body) {
  const bool ok = status == 200;
  respond(request, std::string(APP_ORIGIN), status, reason,
          ok ? "text/plain; charset=us-ascii" : "text/plain; charset=utf-8", std::move(body));
}

// A session bus to ask: its address in the environment, or the per-user bus socket. Without
// either, GLib would try to launch a bus through X11, which leaves a daemon behind: not here.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_get_user_runtime_dir();
  if (!runtime) return false;
  GStrPtr socket(g_build_filename(runtime, "bus", nullptr));
  struct stat st {};
  return ::stat(socket.get(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Errors that mean no Secret Service is there to ask (as opposed to one that refused).
bool no_service(const GError* error) {
  if (error->domain == G_DBUS_ERROR)
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_INVALID || error->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
           error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_DISCONNECTED;
  // The bus itself could not be reached.
  return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED &&
         error->code != G_IO_ERROR_TIMED_OUT;
}

void serve_next(Keyring& k);

// Ends the front request with one answer and goes on with the next.
void done(Keyring& k, int status, const char* reason, std::string body) {
  if (k.deadline) g_source_remove(k.deadline);
  k.deadline = 0;
  k.cancellable.reset();
  Pending p = std::move(k.queue.front());
  k.queue.pop_front();
  reply(p.request.get(), status, reason, std::move(body));
  p.request.reset();
  serve_next(k);
}

void fail(Keyring& k, const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return done(k, 504, "Gateway Timeout", "the keyring did not answer in time");
  if (no_service(error)) return done(k, 503, "Service Unavailable", "no keyring");
  done(k, 500, "Internal Server Error", std::string("the keyring refused: ") + error->message);
}

void create_key(Keyring& k) {
  unsigned char raw[KEY_BYTES];
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
    return done(k, 500, "Internal Server Error", "no random bytes for a key");
  GStrPtr text(g_base64_encode(raw, sizeof raw));
  explicit_bzero(raw, sizeof raw);
  // Kept as soon as it is asked to be stored: a store that fails forgets it again below.
  const std::string label = k.identifier + " session key";
  secret_password_store(
      k.schema.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.get(), k.cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto& k = *static_cast<Keyring*>(data);
        GErrorPtr error;
        if (!secret_password_store_finish(result, out(error))) {
          k.key.reset();
          return fail(k, error.get());
        }
        done(k, 200, "OK", *k.key);
      },
      &k, "origin", std::string(APP_ORIGIN).c_str(), nullptr);
  k.key = std::string(text.get());
  explicit_bzero(text.get(), std::strlen(text.get()));
}

void looked_up(GObject*, GAsyncResult* result, gpointer data) {
  auto& k = *static_cast<Keyring*>(data);
  GErrorPtr error;
  Owned<gchar, secret_password_free> secret(secret_password_lookup_finish(result, out(error)));
  if (error) return fail(k, error.get());
  if (secret) {
    k.key = std::string(secret.get());
    secret.reset();  // wipes the keyring's copy
    return done(k, 200, "OK", *k.key);
  }
  if (k.queue.front().mode == Mode::read) return done(k, 404, "Not Found", "no key kept yet");
  create_key(k);
}

void serve_next(Keyring& k) {
  if (k.queue.empty()) return;
  if (k.key) return done(k, 200, "OK", *k.key);
  if (!session_bus_known()) return done(k, 503, "Service Unavailable", "no keyring");
  k.cancellable = adopt(g_cancellable_new());
  k.deadline = g_timeout_add(
      KEYRING_WAIT_MS,
      [](gpointer data) -> gboolean {
        auto& k = *static_cast<Keyring*>(data);
        k.deadline = 0;
        g_cancellable_cancel(k.cancellable.get());  // the call ends with CANCELLED
        return G_SOURCE_REMOVE;
      },
      &k);
  secret_password_lookup(k.schema.get(), k.cancellable.get(), looked_up, &k, "origin",
                         std::string(APP_ORIGIN).c_str(), nullptr);
}

const char* origin_of(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
}

// The web view's top page is one of the application's own pages (not a page of another origin
// that holds one of ours in a frame).
bool top_page_is_ours(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* top = view ? webkit_web_view_get_uri(view) : nullptr;
  return top && is_app_address(top);
}

void on_keyring_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& k = *static_cast<Keyring*>(data);
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request)
                                      ? webkit_uri_scheme_request_get_http_method(request)
                                      : "";
  // The Origin header is the engine's: a document of another origin gets no readable answer.
  const char* origin = origin_of(request);
  if (!origin || !is_app_origin(origin)) {
    respond(request, "", 403, "Forbidden", "text/plain; charset=utf-8", "not for this page");
    return;
  }
  // Our own page, but not at the top: refused in a way the page can read (so it does not take the
  // refusal for a missing keyring).
  if (!top_page_is_ours(request)) return reply(request, 403, "Forbidden", "not for this page");
  if (method == "OPTIONS") return reply(request, 204, "No Content", "");
  if (method != "POST") return reply(request, 405, "Method Not Allowed", "POST only");
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  std::optional<Mode> mode;
  if (path == "/read") mode = Mode::read;
  if (path == "/create") mode = Mode::create;
  if (!mode) return reply(request, 404, "Not Found", "no such address");
  k.queue.push_back({take_ref(request), *mode});
  if (k.queue.size() == 1) serve_next(k);
}

}  // namespace

void install_keyring(GtkRuntime& runtime, WebKitWebContext* context) {
  // The context owns the keyring from here: the destroy notify below deletes it.
  auto* k = new Keyring;
  k->identifier = runtime.context().config.identifier;
  k->schema.reset(secret_schema_new((k->identifier + ".SessionKey").c_str(), SECRET_SCHEMA_NONE, "origin",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
  register_secure_scheme(context, KEYRING_SCHEME, on_keyring_request, k, [](gpointer data) {
    auto* k = static_cast<Keyring*>(data);
    if (k->deadline) g_source_remove(k->deadline);
    if (k->cancellable) g_cancellable_cancel(k->cancellable.get());
    // A call still under way holds a pointer to k: leave it to the process's end then.
    if (!k->queue.empty()) return;
    delete k;
  });
}

}  // namespace korvane::shell::gtk
