// The script bridge: page scripts into every page of the application, and the korvane-ipc
// transport. A page calls `__KORVANE__.core.invoke(cmd, args)`, which POSTs the JSON arguments to
// korvane-ipc://localhost/<url-encoded cmd>. WebKit hands the request to us with the calling web
// view and the Origin header it set itself, so a frame of another origin cannot pass for the
// application's own pages. Every call gets the access check, then one reply: a JSON result
// (200, application/json) or a rejection text (400, text/plain).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "bridge_internal.h"
#include "korvane/shell/acl.h"
#include "korvane/shell/command.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* IPC_SCHEME = "korvane-ipc";
constexpr std::string_view PLUGIN_PREFIX = "plugin:";
constexpr gsize MAX_BODY = 16u << 20;  // arguments larger than this are refused unread

// The modules of the shell itself ("plugin:<module>|..."); every other module is a plug-in.
constexpr std::string_view CORE_MODULES[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void answer(WebKitURISchemeRequest* request, const std::string& cors_origin, const Reply& reply) {
  if (reply.index() == 0) {
    // Invalid UTF-8 in a result becomes U+FFFD instead of an exception.
    std::string body = std::get<0>(reply).dump(-1, ' ', false, Json::error_handler_t::replace);
    finish_request(request, cors_origin, 200, "OK", "application/json", std::move(body));
  } else {
    finish_request(request, cors_origin, 400, "Bad Request", "text/plain; charset=utf-8", std::get<1>(reply));
  }
}

// The one reply of one call. The first answer wins; an answer from another thread is carried
// to the main loop; a call dropped without an answer is rejected, never left hanging.
class PendingCall {
 public:
  PendingCall(WebKitURISchemeRequest* request, std::string cors_origin, std::string command)
      : request_(take_ref(request)), cors_origin_(std::move(cors_origin)), command_(std::move(command)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (!answered_.load())
      finish(Reply(std::in_place_index<1>, "Command " + command_ + " ended without a reply"));
  }

  void finish(Reply reply) {
    if (answered_.exchange(true)) return;
    if (on_main_thread()) return answer(request_.get(), cors_origin_, reply);
    struct Task {
      GObjectPtr<WebKitURISchemeRequest> request;
      std::string cors_origin;
      Reply reply;
    };
    auto task = std::make_unique<Task>(take_ref(request_.get()), cors_origin_, std::move(reply));
    // The main loop runs the callback once, and the callback deletes the task.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Task> t(static_cast<Task*>(data));
          answer(t->request.get(), t->cors_origin, t->reply);
          return G_SOURCE_REMOVE;
        },
        task.release());
  }
  bool answered() const { return answered_.load(); }

 private:
  std::atomic<bool> answered_{false};
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::string cors_origin_;
  std::string command_;
};

Result<std::string> read_body(WebKitURISchemeRequest* request) {
  std::string body;
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    GErrorPtr error;
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, out(error));
    if (n < 0) return glib_failure("bridge", "cannot read the arguments", error.get(), "read failed");
    if (n == 0) break;
    if (body.size() + static_cast<gsize>(n) > MAX_BODY)
      return fail("bridge", "the arguments are larger than the bridge takes");
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

// "/<url-encoded command>" of korvane-ipc://localhost/...; nothing when the address is not ours.
std::optional<std::string> command_of(const char* uri_text) {
  GUriPtr uri(g_uri_parse(uri_text, G_URI_FLAGS_ENCODED_PATH, nullptr));
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  const std::string path = g_uri_get_path(uri.get());
  const bool ours = host && std::string_view(host) == "localhost" && path.size() > 1 && path[0] == '/' &&
                    !g_uri_get_query(uri.get());
  if (!ours) return std::nullopt;
  GStrPtr decoded(g_uri_unescape_string(path.c_str() + 1, nullptr));  // NULL for an escaped NUL
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

void route(GtkRuntime& rt, CommandRequest request, PendingCall& call) {
  const std::string name = request.name();
  if (!name.starts_with(PLUGIN_PREFIX)) {
    CommandHandler handler = rt.command_handler();
    bool handled = false;
    if (handler) rt.guarded([&] { handled = handler(std::move(request)); });
    if (!handled) call.finish(Reply(std::in_place_index<1>, not_found(name)));
    return;
  }
  const std::string_view rest = std::string_view(name).substr(PLUGIN_PREFIX.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return request.reject(not_found(name));
  const std::string_view module = rest.substr(0, bar);
  const std::string_view command = rest.substr(bar + 1);
  if (module == "window") return window_builtin(command, request);
  for (auto core : CORE_MODULES)
    if (module == core) return request.reject(not_supported(name));
  Plugin* plugin = rt.plugin(module);
  if (!plugin) return request.reject(not_found(name));
  bool handled = false;
  rt.guarded([&] { handled = plugin->handle(command, request); });
  if (!handled) request.reject(not_supported(name));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& rt = *static_cast<GtkRuntime*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  const bool local = is_app_origin(origin);
  const std::string cors = local ? origin : "";
  const std::string verb = method ? method : "";

  if (verb == "OPTIONS") {
    finish_request(request, cors, local ? 204 : 403, local ? "No Content" : "Forbidden", "text/plain", "");
    return;
  }
  if (verb != "POST") {
    finish_request(request, cors, 405, "Method Not Allowed", "text/plain; charset=utf-8",
                   "the bridge takes POST requests only");
    return;
  }
  auto name = command_of(webkit_uri_scheme_request_get_uri(request));
  if (!name) {
    finish_request(request, cors, 400, "Bad Request", "text/plain; charset=utf-8", "not a command address");
    return;
  }
  auto call = std::make_shared<PendingCall>(request, cors, *name);
  auto reject = [&](std::string text) { call->finish(Reply(std::in_place_index<1>, std::move(text))); };

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? rt.window_for_view(view) : nullptr;
  if (!window) return reject("the calling web view belongs to no window");
  Caller caller{origin, local, window->label(), window->label()};

  // The access check comes before anything of the call is read or run.
  if (const AccessAuthority* authority = rt.authority()) {
    if (auto allowed = authority->check(*name, caller); !allowed) return reject(allowed.error().message);
  } else if (name->starts_with(PLUGIN_PREFIX) || !local) {
    return reject(not_allowed_message(*name));
  }

  auto body = read_body(request);
  if (!body) return reject(body.error().message);
  Json args = body->empty() ? Json::object() : Json::parse(*body, nullptr, false);
  if (args.is_discarded()) return reject("invalid args for command `" + *name + "`: the body is not JSON");

  CommandRequest req(*name, std::move(args), std::move(caller), window, rt.handle(),
                     [call](Reply reply) { call->finish(std::move(reply)); });
  route(rt, std::move(req), *call);
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, const std::string& cors_origin, int status,
                    const char* reason, const char* type, std::string body) {
  // The bytes keep the text and delete it with their last reference.
  auto* owned = new std::string(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Vary", "Origin");
  // Only the application's own pages may read an answer.
  if (!cors_origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", cors_origin.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST, OPTIONS");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string not_supported(std::string_view command) { return std::string(command) + " not supported"; }

void install_bridge(GtkRuntime& runtime, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, IPC_SCHEME, on_ipc_request, &runtime, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, IPC_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, IPC_SCHEME);
}

void attach_bridge(GtkRuntime& runtime, WebKitWebView* view, const std::string& label) {
  attach_navigation_policy(runtime, view);
  if (!runtime.global_bridge()) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Pages of the application's own origin only: a frame of another origin gets none of them.
  const std::string own_pages = std::string(APP_ORIGIN) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  auto add = [&](const std::string& source) {
    Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  };
  // What the core script tells the page about its window (display only: the shell never
  // believes a label the page sends back for the access check).
  add("Object.defineProperty(window,'__KORVANE_META__',{value:Object.freeze({label:" + Json(label).dump() +
      "})});");
  for (std::string_view script : runtime.bridge_scripts())
    if (!script.empty()) add(std::string(script));
  for (const auto& plugin : runtime.plugins())
    for (std::string_view script : plugin->page_scripts()) add(std::string(script));
}

}  // namespace korvane::shell::gtk
