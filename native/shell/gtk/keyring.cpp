// korvane-keyring://localhost/: the pages' session key from the Secret Service (libsecret).
// Requests are served one at a time, so two pages asking to create the key at once get the same
// key. Nothing waits on the bus on the main loop: every Secret Service call is asynchronous and
// has a deadline, except a prompt of the service's own (to unlock a keyring, or to make one),
// which waits for the user as long as they take. The key, once read, is kept in this process's
// memory (never on disk) so later page loads get it without a round trip on the bus.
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
constexpr guint KEYRING_WAIT_MS = 10000;  // for an answer on the bus; a prompt is not timed

enum class Mode { read, create };

struct Pending {
  GObjectPtr<WebKitURISchemeRequest> request;
  Mode mode;
};

struct Keyring;

// The Secret Service as libsecret talks to it, with the service's prompts passing through here:
// while one is shown, the request's deadline is off.
struct KeyringService {
  SecretService parent;
  Keyring* keyring;  // set once the service is open, before any prompt
};

struct Keyring {
  std::string identifier;  // the application's identifier: the item's label and schema name
  Owned<SecretSchema, secret_schema_unref> schema;
  std::optional<std::string> key;  // base64, once known
  std::deque<Pending> queue;       // the front one is being served
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<SecretService> service;  // opened for the front request
  guint deadline = 0;
};

// The front request's calls are cancelled (and it ends with 504) unless the service answers
// within KEYRING_WAIT_MS.
void arm_deadline(Keyring& k) {
  k.deadline = g_timeout_add(
      KEYRING_WAIT_MS,
      [](gpointer data) -> gboolean {
        auto& k = *static_cast<Keyring*>(data);
        k.deadline = 0;
        g_cancellable_cancel(k.cancellable.get());  // the call ends with CANCELLED
        return G_SOURCE_REMOVE;
      },
      &k);
}

void disarm_deadline(Keyring& k) {
  if (k.deadline) g_source_remove(k.deadline);
  k.deadline = 0;
}

GQuark keyring_error() { return g_quark_from_static_string("korvane-keyring-error"); }

SecretServiceClass* service_parent_class = nullptr;

// A prompt that ended with nothing (no object unlocked, no collection made): the user dismissed it.
bool came_to_nothing(GVariant* answer) {
  if (g_variant_is_container(answer)) return g_variant_n_children(answer) == 0;
  return g_variant_is_of_type(answer, G_VARIANT_TYPE_OBJECT_PATH) &&
         std::strcmp(g_variant_get_string(answer, nullptr), "/") == 0;
}

void prompted(GObject* source, GAsyncResult* result, gpointer data) {
  GObjectPtr<GTask> task(static_cast<GTask*>(data));
  Keyring& k = *reinterpret_cast<KeyringService*>(source)->keyring;
  arm_deadline(k);  // the bus round trips after the prompt are timed again
  GErrorPtr error;
  GVariantPtr answer(service_parent_class->prompt_finish(SECRET_SERVICE(source), result, out(error)));
  if (error) return g_task_return_error(task.get(), error.release());
  // Going on would only prompt again (a store into the still locked keyring) or find nothing.
  if (!answer || came_to_nothing(answer.get()))
    return g_task_return_new_error(task.get(), keyring_error(), 0, "its prompt was dismissed");
  g_task_return_pointer(task.get(), answer.release(), reinterpret_cast<GDestroyNotify>(g_variant_unref));
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  // The service answered and now waits for the user: as long as they take.
  disarm_deadline(*reinterpret_cast<KeyringService*>(self)->keyring);
  service_parent_class->prompt_async(self, prompt, type, cancellable, prompted,
                                     g_task_new(self, cancellable, callback, data));
}

GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GType keyring_service_type() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "KorvaneKeyringService", sizeof(SecretServiceClass),
      [](gpointer klass, gpointer) {
        service_parent_class = static_cast<SecretServiceClass*>(g_type_class_peek_parent(klass));
        static_cast<SecretServiceClass*>(klass)->prompt_async = prompt_async;
        static_cast<SecretServiceClass*>(klass)->prompt_finish = prompt_finish;
      },
      sizeof(KeyringService), nullptr, GTypeFlags(0));
  return type;
}

Owned<GHashTable, g_hash_table_unref> key_attributes(const Keyring& k) {
  return Owned<GHashTable, g_hash_table_unref>(
      secret_attributes_build(k.schema.get(), "origin", std::string(APP_ORIGIN).c_str(), nullptr));
}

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
  disarm_deadline(k);
  k.service.reset();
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
  Owned<SecretValue, secret_value_unref> value(secret_value_new(text.get(), -1, "text/plain"));
  // Kept as soon as it is asked to be stored: a store that fails forgets it again below.
  k.key = std::string(text.get());
  explicit_bzero(text.get(), std::strlen(text.get()));
  const std::string label = k.identifier + " session key";
  secret_service_store(
      k.service.get(), k.schema.get(), key_attributes(k).get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
      value.get(), k.cancellable.get(),
      [](GObject* service, GAsyncResult* result, gpointer data) {
        auto& k = *static_cast<Keyring*>(data);
        GErrorPtr error;
        if (!secret_service_store_finish(SECRET_SERVICE(service), result, out(error))) {
          k.key.reset();
          return fail(k, error.get());
        }
        done(k, 200, "OK", *k.key);
      },
      &k);
}

void looked_up(GObject* service, GAsyncResult* result, gpointer data) {
  auto& k = *static_cast<Keyring*>(data);
  GErrorPtr error;
  Owned<SecretValue, secret_value_unref> value(
      secret_service_lookup_finish(SECRET_SERVICE(service), result, out(error)));
  if (error) return fail(k, error.get());
  if (value) {
    gsize length = 0;
    Owned<gchar, secret_password_free> secret(secret_value_unref_to_password(value.release(), &length));
    k.key = std::string(secret.get(), length);
    secret.reset();  // wipes the keyring's copy
    return done(k, 200, "OK", *k.key);
  }
  if (k.queue.front().mode == Mode::read) return done(k, 404, "Not Found", "no key kept yet");
  create_key(k);
}

void opened(GObject*, GAsyncResult* result, gpointer data) {
  auto& k = *static_cast<Keyring*>(data);
  GErrorPtr error;
  k.service = adopt(secret_service_open_finish(result, out(error)));
  if (error) return fail(k, error.get());
  reinterpret_cast<KeyringService*>(k.service.get())->keyring = &k;
  // By the origin alone, without the schema's name: a locked keyring keeps the name sealed with
  // the item (gnome-keyring), so a lookup that asks for it finds nothing there and never offers
  // to unlock it.
  secret_service_lookup(k.service.get(), nullptr, key_attributes(k).get(), k.cancellable.get(), looked_up,
                        &k);
}

void serve_next(Keyring& k) {
  if (k.queue.empty()) return;
  if (k.key) return done(k, 200, "OK", *k.key);
  if (!session_bus_known()) return done(k, 503, "Service Unavailable", "no keyring");
  k.cancellable = adopt(g_cancellable_new());
  arm_deadline(k);
  secret_service_open(keyring_service_type(), nullptr, SECRET_SERVICE_NONE, k.cancellable.get(), opened, &k);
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
    disarm_deadline(*k);
    if (k->cancellable) g_cancellable_cancel(k->cancellable.get());
    // A call still under way holds a pointer to k: leave it to the process's end then.
    if (!k->queue.empty()) return;
    delete k;
  });
}

}  // namespace korvane::shell::gtk
