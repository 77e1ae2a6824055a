// korvane-keyring://localhost/: the pages' session key from the Secret Service (libsecret).
// The queue of requests is the core's (korvane/shell/keyring_queue.h): which request is served, what
// it is answered, which deadline runs and which key is remembered. This side makes the calls on the
// bus that it asks for, carries out its steps and reports what the calls gave. Nothing waits on the
// bus on the main loop: every Secret Service call is asynchronous. A prompt of the service's own (to
// unlock a keyring, or to make one) is carried out here rather than by libsecret: it waits for the
// user up to the bound the queue arms, and ends at once when the service leaves the bus or completes
// it in a malformed way. A request that ends has its calls cancelled and its prompt dismissed. The
// key the keyring stored or handed over is kept in this process's memory (never on disk) so later
// page loads get it without a round trip on the bus.
#include "keyring.h"

#include <libsecret/secret.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_window.h"
#include "korvane/shell/app_origin.h"
#include "korvane/shell/keyring_queue.h"
#include "korvane/shell/keyring_rules.h"
#include "owned.h"
#include "scheme_response.h"
#include "secure_scheme.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* KEYRING_SCHEME = "korvane-keyring";
constexpr const char* PROMPT_INTERFACE = "org.freedesktop.Secret.Prompt";
constexpr std::size_t KEY_BYTES = 32;

guint milliseconds(std::chrono::seconds s) {
  return static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(s).count());
}

struct Keyring;

// One request, from its arrival to its answer. Every callback of its calls holds it (hold()),
// so one that comes back after the request was answered or dropped finds it `over` and touches
// nothing else: not the keyring, not the next request.
struct Request {
  KeyringRequestId id = 0;
  std::weak_ptr<Keyring> keyring;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::weak_ptr<AppWindow> window;  // of the requesting web view
  std::optional<PageSerial> asked;  // the document that window showed when the request came
  GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
  GObjectPtr<SecretService> service;
  std::string storing;  // the new key (base64) while the keyring is asked to store it
  guint deadline = 0;
  guint watch = 0;     // of the service's name on the bus
  bool owned = false;  // the name had an owner once watched
  bool over = false;
};

using RequestPtr = std::shared_ptr<Request>;

struct Keyring {
  WindowOfView window_of;  // the window holding a requesting web view
  std::string identifier;  // the application's identifier: the item's label and schema name
  Owned<SecretSchema, secret_schema_unref> schema;
  KeyringQueue queue;
  std::map<KeyringRequestId, RequestPtr> requests;  // those the queue holds
  KeyringRequestId next_id = 1;
};

// A request as a callback's user data: a reference of its own, released when the callback takes
// it back (take) or when its source goes (release).
gpointer hold(const RequestPtr& r) { return new RequestPtr(r); }
RequestPtr take(gpointer data) {
  std::unique_ptr<RequestPtr> held(static_cast<RequestPtr*>(data));
  return std::move(*held);
}
void release(gpointer data) { delete static_cast<RequestPtr*>(data); }

// The request of a service opened for it (qdata on the service).
GQuark request_quark() { return g_quark_from_static_string("korvane-keyring-request"); }

RequestPtr request_of(gpointer service) {
  auto* weak = static_cast<std::weak_ptr<Request>*>(g_object_get_qdata(G_OBJECT(service), request_quark()));
  RequestPtr r = weak ? weak->lock() : nullptr;
  return r && !r->over ? r : nullptr;
}

void wipe(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

void carry_out(Keyring& k, const KeyringSteps& steps);

// Tells the queue what `r`'s calls gave (`how` picks the report), and carries out its steps. A
// request that is over reports nothing.
template <typename How>
void report(const Request& r, How how) {
  if (r.over) return;
  std::shared_ptr<Keyring> k = r.keyring.lock();
  if (!k) return;
  carry_out(*k, how(k->queue, r.id));
}

void disarm_deadline(Request& r) {
  if (r.deadline) g_source_remove(r.deadline);
  r.deadline = 0;
}

// The request's one deadline, from now; when it passes, the queue decides how the request ends.
void arm_deadline(const RequestPtr& r, std::chrono::seconds wait) {
  disarm_deadline(*r);
  r->deadline = g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds(wait),
      [](gpointer data) -> gboolean {
        Request& r = **static_cast<RequestPtr*>(data);
        r.deadline = 0;
        report(r, [](KeyringQueue& q, KeyringRequestId id) { return q.expired(id); });
        return G_SOURCE_REMOVE;
      },
      hold(r), release);
}

// Errors of the keyring's own making; the code is the KeyringOutcome.
GQuark keyring_error() { return g_quark_from_static_string("korvane-keyring-error"); }

GError* outcome_error(KeyringOutcome outcome) {
  return g_error_new_literal(keyring_error(), static_cast<gint>(outcome), "the keyring's prompt failed");
}

// ---- the service's prompt, carried out here ----

// One prompt under way: the Completed signal and the request's cancellation each hold the task
// until the prompt is over. The request's deadline bounds the wait for the user: when it passes,
// or the service leaves the bus, the request ends, which cancels the prompt.
struct PromptRun {
  GObjectPtr<GDBusConnection> bus;
  std::string name;  // the service's name on the bus
  std::string path;  // the prompt object
  Owned<GVariantType, g_variant_type_free> type;
  guint completed = 0;
  GSource* cancelled = nullptr;
  bool over = false;
};

PromptRun& run_of(GTask* task) { return *static_cast<PromptRun*>(g_task_get_task_data(task)); }

// Asks the service to take its prompt away; what it answers changes nothing here. (Sent as a call
// that expects no reply, the request did not always reach the service.)
void dismiss_prompt(PromptRun& run) {
  g_dbus_connection_call(
      run.bus.get(), run.name.c_str(), run.path.c_str(), PROMPT_INTERFACE, "Dismiss", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, milliseconds(KEYRING_BUS_WAIT), nullptr,
      [](GObject* bus, GAsyncResult* result, gpointer) {
        GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
      },
      nullptr);
}

// Ends the prompt with `answer` or `error` (one of them), once.
void conclude(GTask* task, GVariant* answer, GError* error) {
  GObjectPtr<GTask> keep = take_ref(task);
  PromptRun& run = run_of(task);
  if (run.over) {
    if (answer) g_variant_unref(answer);
    if (error) g_error_free(error);
    return;
  }
  run.over = true;
  if (run.completed) g_dbus_connection_signal_unsubscribe(run.bus.get(), run.completed);
  if (run.cancelled) {
    g_source_destroy(run.cancelled);
    g_source_unref(run.cancelled);
  }
  run.completed = 0;
  run.cancelled = nullptr;
  // The bus round trips after the prompt are timed again.
  if (RequestPtr r = request_of(g_task_get_source_object(task)))
    report(*r, [](KeyringQueue& q, KeyringRequestId id) { return q.prompt_over(id); });
  if (error) return g_task_return_error(task, error);
  g_task_return_pointer(task, answer, reinterpret_cast<GDestroyNotify>(g_variant_unref));
}

void conclude(GTask* task, KeyringOutcome outcome) { conclude(task, nullptr, outcome_error(outcome)); }

// A prompt that ended with nothing (no object unlocked, no collection made): the user dismissed it.
bool came_to_nothing(GVariant* answer) {
  if (g_variant_is_container(answer)) return g_variant_n_children(answer) == 0;
  return g_variant_is_of_type(answer, G_VARIANT_TYPE_OBJECT_PATH) &&
         std::strcmp(g_variant_get_string(answer, nullptr), "/") == 0;
}

void on_prompt_completed(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer data) {
  auto* task = static_cast<GTask*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
    return conclude(task, KeyringOutcome::malformed);
  gboolean dismissed = FALSE;
  GVariant* boxed = nullptr;
  g_variant_get(parameters, "(bv)", &dismissed, &boxed);
  GVariantPtr result(boxed);
  // Going on would only prompt again (a store into the still locked keyring) or find nothing.
  if (dismissed) return conclude(task, KeyringOutcome::prompt_dismissed);
  const GVariantType* type = run_of(task).type.get();
  if (type && !g_variant_is_of_type(result.get(), type)) return conclude(task, KeyringOutcome::malformed);
  if (came_to_nothing(result.get())) return conclude(task, KeyringOutcome::prompt_dismissed);
  conclude(task, result.release(), nullptr);
}

void on_prompt_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  GObjectPtr<GTask> task(static_cast<GTask*>(data));
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, out(error)));
  if (error) conclude(task.get(), nullptr, error.release());
  // Otherwise the prompt shows: its Completed signal ends it.
}

void unref_task(gpointer task) { g_object_unref(task); }

// The request went (dropped, or its context): the prompt is dismissed, the operation cancelled.
gboolean on_prompt_cancelled(GCancellable*, gpointer data) {
  auto* task = static_cast<GTask*>(data);
  dismiss_prompt(run_of(task));
  conclude(task, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled"));
  return G_SOURCE_REMOVE;
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(self, cancellable, callback, data);
  auto* run = new PromptRun;
  g_task_set_task_data(task, run, [](gpointer p) { delete static_cast<PromptRun*>(p); });
  GObjectPtr<GTask> own(task);
  run->bus = take_ref(g_dbus_proxy_get_connection(G_DBUS_PROXY(prompt)));
  run->name = g_dbus_proxy_get_name(G_DBUS_PROXY(prompt));
  run->path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(prompt));
  if (type) run->type.reset(g_variant_type_copy(type));
  // The service answered and now waits for the user: up to the prompt's bound, not the bus's.
  if (RequestPtr r = request_of(self))
    report(*r, [](KeyringQueue& q, KeyringRequestId id) { return q.prompt_shown(id); });

  run->completed = g_dbus_connection_signal_subscribe(
      run->bus.get(), run->name.c_str(), PROMPT_INTERFACE, "Completed", run->path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, g_object_ref(task), unref_task);
  if (cancellable) {
    run->cancelled = g_cancellable_source_new(cancellable);
    g_source_set_callback(run->cancelled, G_SOURCE_FUNC(on_prompt_cancelled), g_object_ref(task), unref_task);
    g_source_attach(run->cancelled, g_main_context_get_thread_default());
  }
  g_dbus_connection_call(run->bus.get(), run->name.c_str(), run->path.c_str(), PROMPT_INTERFACE, "Prompt",
                         g_variant_new("(s)", ""), G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         milliseconds(KEYRING_BUS_WAIT), nullptr, on_prompt_shown, g_object_ref(task));
}

// What libsecret asks of it: the prompt's result of the type it gave, or an error (a dismissed
// prompt is one here, so that the operation that prompted ends with it).
GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GType keyring_service_type() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "KorvaneKeyringService", sizeof(SecretServiceClass),
      [](gpointer klass, gpointer) {
        static_cast<SecretServiceClass*>(klass)->prompt_async = prompt_async;
        static_cast<SecretServiceClass*>(klass)->prompt_finish = prompt_finish;
      },
      sizeof(SecretService), nullptr, GTypeFlags(0));
  return type;
}

// ---- the requests ----

Owned<GHashTable, g_hash_table_unref> key_attributes(const Keyring& k) {
  return Owned<GHashTable, g_hash_table_unref>(
      secret_attributes_build(k.schema.get(), "origin", std::string(APP_ORIGIN).c_str(), nullptr));
}

void reply(WebKitURISchemeRequest* request, const KeyringAnswer& answer) {
  const bool ok = answer.status == 200;
  respond(request, answer.cors ? std::string(APP_ORIGIN) : std::string(), answer.status,
          std::string(answer.reason).c_str(),
          ok ? "text/plain; charset=us-ascii" : "text/plain; charset=utf-8", answer.body);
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

// The outcome that a failed call of a request comes to.
KeyringOutcome outcome_of(const GError* error) {
  if (error->domain == keyring_error()) return static_cast<KeyringOutcome>(error->code);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return KeyringOutcome::no_answer;
  if (no_service(error)) return KeyringOutcome::no_service;
  return KeyringOutcome::refused;
}

void fail(const Request& r, const GError* error) {
  report(r, [error](KeyringQueue& q, KeyringRequestId id) {
    return q.failed(id, outcome_of(error), error->message);
  });
}

// Ends `r`: its calls still under way are cancelled (a prompt it shows is dismissed), and the page
// gets `answer` (none when the context that took the request is going).
void end(Request& r, const std::optional<KeyringAnswer>& answer) {
  r.over = true;
  disarm_deadline(r);
  if (r.watch) g_bus_unwatch_name(r.watch);
  r.watch = 0;
  g_cancellable_cancel(r.cancellable.get());
  r.service.reset();
  wipe(r.storing);
  if (answer) reply(r.request.get(), *answer);
  r.request.reset();
}

bool gone(const Request& r) {
  std::optional<PageSerial> shown;
  if (auto window = r.window.lock())
    if (auto serial = window->page_serial()) shown = *serial;
  return keyring_request_gone(r.asked, shown);
}

void stored(GObject* service, GAsyncResult* result, gpointer data) {
  RequestPtr r = take(data);
  GErrorPtr error;
  if (!secret_service_store_finish(SECRET_SERVICE(service), result, out(error))) return fail(*r, error.get());
  std::string key = std::move(r->storing);
  r->storing.clear();
  report(*r, [&key](KeyringQueue& q, KeyringRequestId id) { return q.stored(id, std::move(key)); });
  wipe(key);  // when the report changed nothing
}

void store_new(const RequestPtr& r, Keyring& k) {
  unsigned char raw[KEY_BYTES];
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
    return report(
        *r, [](KeyringQueue& q, KeyringRequestId id) { return q.failed(id, KeyringOutcome::no_random); });
  GStrPtr text(g_base64_encode(raw, sizeof raw));
  explicit_bzero(raw, sizeof raw);
  Owned<SecretValue, secret_value_unref> value(secret_value_new(text.get(), -1, "text/plain"));
  // Only the request holds it until the keyring has stored it.
  r->storing = text.get();
  explicit_bzero(text.get(), std::strlen(text.get()));
  const std::string label = k.identifier + " session key";
  secret_service_store(r->service.get(), k.schema.get(), key_attributes(k).get(), SECRET_COLLECTION_DEFAULT,
                       label.c_str(), value.get(), r->cancellable.get(), stored, hold(r));
}

void looked_up(GObject* service, GAsyncResult* result, gpointer data) {
  RequestPtr r = take(data);
  GErrorPtr error;
  Owned<SecretValue, secret_value_unref> value(
      secret_service_lookup_finish(SECRET_SERVICE(service), result, out(error)));
  if (error) return fail(*r, error.get());
  if (!value) return report(*r, [](KeyringQueue& q, KeyringRequestId id) { return q.found_none(id); });
  gsize length = 0;
  Owned<gchar, secret_password_free> secret(secret_value_unref_to_password(value.release(), &length));
  std::string key(secret.get(), length);
  secret.reset();  // wipes the keyring's copy
  report(*r, [&key](KeyringQueue& q, KeyringRequestId id) { return q.found(id, std::move(key)); });
  wipe(key);
}

void opened(GObject*, GAsyncResult* result, gpointer data) {
  RequestPtr r = take(data);
  GErrorPtr error;
  GObjectPtr<SecretService> service = adopt(secret_service_open_finish(result, out(error)));
  if (r->over) return;
  std::shared_ptr<Keyring> k = r->keyring.lock();
  if (!k) return;
  if (error) return fail(*r, error.get());
  r->service = std::move(service);
  // A service that gives up its name ends the request at once: a call it holds would otherwise
  // wait for its deadline, and a prompt it shows for its bound. Its name without an owner from
  // the start is left to the calls, which say that no service is there.
  r->watch = g_bus_watch_name_on_connection(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(r->service.get())),
      g_dbus_proxy_get_name(G_DBUS_PROXY(r->service.get())), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        (*static_cast<RequestPtr*>(data))->owned = true;
      },
      [](GDBusConnection*, const char*, gpointer data) {
        RequestPtr r = *static_cast<RequestPtr*>(data);  // the watch's own goes with it
        if (r->owned)
          report(*r, [](KeyringQueue& q, KeyringRequestId id) {
            return q.failed(id, KeyringOutcome::left_the_bus);
          });
      },
      hold(r), release);
  g_object_set_qdata_full(G_OBJECT(r->service.get()), request_quark(), new std::weak_ptr<Request>(r),
                          [](gpointer p) { delete static_cast<std::weak_ptr<Request>*>(p); });
  // By the origin alone, without the schema's name: a locked keyring keeps the name sealed with
  // the item (gnome-keyring), so a lookup that asks for it finds nothing there and never offers
  // to unlock it.
  secret_service_lookup(r->service.get(), nullptr, key_attributes(*k).get(), r->cancellable.get(), looked_up,
                        hold(r));
}

void look_up(const RequestPtr& r) {
  if (!session_bus_known())
    return report(
        *r, [](KeyringQueue& q, KeyringRequestId id) { return q.failed(id, KeyringOutcome::no_service); });
  secret_service_open(keyring_service_type(), nullptr, SECRET_SERVICE_NONE, r->cancellable.get(), opened,
                      hold(r));
}

// Carries out the queue's steps in order. A step may report at once (no session bus, no random
// bytes), whose steps are carried out before the rest of these.
void carry_out(Keyring& k, const KeyringSteps& steps) {
  for (const KeyringStep& step : steps) {
    auto found = k.requests.find(step.request);
    if (found == k.requests.end()) continue;
    RequestPtr r = found->second;
    switch (step.kind) {
      case KeyringStep::Kind::answer:
        k.requests.erase(found);
        end(*r, step.answer);
        break;
      case KeyringStep::Kind::deadline:
        arm_deadline(r, step.wait);
        break;
      case KeyringStep::Kind::look_up:
        look_up(r);
        break;
      case KeyringStep::Kind::store_new:
        store_new(r, k);
        break;
    }
  }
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
  const std::shared_ptr<Keyring>& k = *static_cast<std::shared_ptr<Keyring>*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* origin = origin_of(request);
  const auto mode = admit_keyring_request(KeyringAsk{.origin = origin ? origin : "",
                                                     .top_page_ours = top_page_is_ours(request),
                                                     .method = method ? method : "",
                                                     .path = webkit_uri_scheme_request_get_path(request)});
  if (!mode) return reply(request, mode.error());
  auto r = std::make_shared<Request>();
  r->id = k->next_id++;
  r->keyring = k;
  r->request = take_ref(request);
  if (auto window = k->window_of(webkit_uri_scheme_request_get_web_view(request))) {
    r->window = window;
    if (auto serial = window->page_serial()) r->asked = *serial;
  }
  // Whatever came from a document that has gone since (the one being served too) is dropped before
  // this one queues. That is the one moment it matters: a gone request left at the front holds up
  // nobody, and its own calls and prompt end within their bounds.
  std::vector<KeyringRequestId> gone_ones;
  for (KeyringRequestId id : k->queue.queued())
    if (gone(*k->requests.at(id))) gone_ones.push_back(id);
  k->requests.emplace(r->id, r);
  carry_out(*k, k->queue.arrive(r->id, *mode, gone_ones));
}

}  // namespace

void install_keyring(WebKitWebContext* context, std::string identifier, WindowOfView window_of) {
  // The context owns the keyring from here: the destroy notify below lets it go. A callback of a
  // call still under way holds its request, not the keyring, and finds the request over.
  auto k = std::make_shared<Keyring>();
  k->window_of = std::move(window_of);
  k->identifier = std::move(identifier);
  k->schema.reset(secret_schema_new((k->identifier + ".SessionKey").c_str(), SECRET_SCHEMA_NONE, "origin",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
  register_secure_scheme(
      context, KEYRING_SCHEME, on_keyring_request, new std::shared_ptr<Keyring>(std::move(k)),
      [](gpointer data) {
        std::unique_ptr<std::shared_ptr<Keyring>> k(static_cast<std::shared_ptr<Keyring>*>(data));
        const std::map<KeyringRequestId, RequestPtr> requests = std::move((*k)->requests);
        (*k)->requests.clear();
        for (const auto& [id, r] : requests) end(*r, std::nullopt);
      });
}

}  // namespace korvane::shell::gtk
