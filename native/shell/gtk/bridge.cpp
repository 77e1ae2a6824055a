// The script bridge's GTK side: page scripts into every page of the application, and the
// korvane-ipc transport. A page calls `__KORVANE__.core.invoke(cmd, args)`, which POSTs the JSON
// arguments to korvane-ipc://localhost/<url-encoded cmd>. WebKit hands the request to us with the
// calling web view and the Origin header it set itself, so a frame of another origin cannot pass
// for the application's own pages. The router (korvane/shell/router.h) checks and routes the call
// and sees to its one reply; this file reads the body and writes the reply: a JSON result (200,
// application/json) or a rejection text (400, text/plain).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_window.h"
#include "bridge.h"
#include "bridge_address.h"
#include "korvane/generated/bridge_scripts.h"
#include "korvane/shell/app_origin.h"
#include "korvane/shell/page_scripts.h"
#include "korvane/shell/router.h"
#include "main_loop.h"
#include "owned.h"
#include "scheme_response.h"
#include "secure_scheme.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* IPC_SCHEME = "korvane-ipc";

void answer(WebKitURISchemeRequest* request, const std::string& cors_origin, const Reply& reply) {
  if (reply.fulfilled()) {
    // Invalid UTF-8 in a result becomes U+FFFD instead of an exception.
    std::string body = reply.result().dump(-1, ' ', false, Json::error_handler_t::replace);
    respond(request, cors_origin, 200, "OK", "application/json", std::move(body));
  } else {
    respond(request, cors_origin, 400, "Bad Request", "text/plain; charset=utf-8", reply.rejection());
  }
}

// One call as a request of the korvane-ipc scheme.
class SchemeCall final : public CallTransport {
 public:
  SchemeCall(WebKitURISchemeRequest* request, std::string cors_origin)
      : request_(take_ref(request)), cors_origin_(std::move(cors_origin)) {}

  Result<CallBody> read_body(std::size_t limit) override {
    CallBody body;
    auto stream = adopt(webkit_uri_scheme_request_get_http_body(request_.get()));
    if (!stream) return body;
    char buffer[16384];
    for (;;) {
      GErrorPtr error;
      gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, out(error));
      if (n < 0) return fail(error ? std::string(error->message) : unknown_read_failure());
      if (n == 0) break;
      if (body.bytes.size() + static_cast<gsize>(n) > limit) return CallBody{{}, true};
      body.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return body;
  }

  void send(const Reply& reply) override { answer(request_.get(), cors_origin_, reply); }

  bool on_main_thread() const override { return gtk::on_main_thread(); }

  void post_to_main(std::function<void()> task) override {
    // The main loop runs the callback once, and the callback deletes the task.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> t(static_cast<std::function<void()>*>(data));
          (*t)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)));
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::string cors_origin_;
};

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& ends = *static_cast<const BridgeEnds*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";
  const bool local = is_app_origin(origin);
  const std::string cors = local ? origin : "";
  const std::string verb = method ? method : "";

  auto name = command_of_address(webkit_uri_scheme_request_get_uri(request));
  if (auto refused = bridge_request_answer(verb, local, name.has_value())) {
    respond(request, refused->cors ? cors : "", refused->status, std::string(refused->reason).c_str(),
            std::string(refused->content_type).c_str(), std::move(refused->body));
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  AppWindowPtr window = view ? ends.window_of(view) : nullptr;
  ends.router->route(IncomingCall{std::move(*name), origin, std::move(window)},
                     std::make_shared<SchemeCall>(request, cors));
}

}  // namespace

void install_bridge(WebKitWebContext* context, const BridgeEnds& ends) {
  register_secure_scheme(context, IPC_SCHEME, on_ipc_request, const_cast<BridgeEnds*>(&ends), nullptr);
}

void attach_page_scripts(const PageScripts& scripts, WebKitWebView* view, const std::string& label) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Documents of the application's own origin only, whatever their address's path: a frame of
  // another origin runs none of them.
  auto add = [&](std::string_view source) {
    const std::string ours = for_app_documents(source);
    Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(ours.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  };
  // First of all, bridge or not: one of our pages framed by a page not ours stops before any of
  // its scripts (and of the scripts below) can do anything. All our documents share one origin,
  // so a script of ours running there could reach the top page's objects; no check of a request
  // could tell its calls apart.
  add(generated::frame_guard_script());
  if (!scripts.global_bridge) return;
  // What the bridge script tells the page about its window (display only: the shell never
  // believes a label the page sends back for the access check).
  add("Object.defineProperty(window,'__KORVANE_META__',{value:Object.freeze({label:" + Json(label).dump() +
      "})});");
  for (const std::string& script : scripts.scripts) add(script);
}

}  // namespace korvane::shell::gtk
