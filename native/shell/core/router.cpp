// The script bridge's checks, routing and one-reply rule, on an abstract transport.
#include "korvane/shell/router.h"

#include <atomic>
#include <utility>

#include "korvane/shell/arguments.h"
#include "korvane/shell/command_name.h"
#include "korvane/shell/plugin.h"
#include "window_builtins.h"

namespace korvane::shell {
namespace {

// The modules of the shell itself ("plugin:<module>|..."); every other module is a plug-in.
constexpr std::string_view CORE_MODULES[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

// Linear scan over the nine names of CORE_MODULES; a module name matches only if it is exactly
// equal, case included.
bool core_module(std::string_view module) {
  for (auto core : CORE_MODULES)
    if (module == core) return true;
  return false;
}

// Wraps the text as a rejecting Reply, so the checks in route() can answer with a plain message.
Reply rejection(std::string text) { return Reply::rejection(std::move(text)); }

// The one reply of one call. The first answer wins; an answer from another thread is carried
// to the main loop; a call dropped without an answer is rejected, never left hanging.
class PendingCall {
 public:
  // Holds a shared reference to the transport and keeps the command name, so the destructor can
  // still say which call ended without a reply.
  PendingCall(std::shared_ptr<CallTransport> transport, std::string command)
      : transport_(std::move(transport)), command_(std::move(command)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  // Reached when the last shared owner lets go, that is, the PendingCall made in route() and every
  // copy of the request's reply callback. If none of them answered, the page gets a no-reply
  // rejection instead of waiting forever.
  ~PendingCall() {
    if (!answered_.load()) answer(rejection(no_reply_message(command_)));
  }

  void answer(Reply reply) {
    // exchange sets the flag and returns its old value in one step, so two threads answering at
    // once still send only one reply.
    if (answered_.exchange(true)) return;
    if (transport_->on_main_thread()) return transport_->send(reply);
    // The lambda takes its own copy of the transport pointer, so the transport stays alive for the
    // posted send even if this PendingCall is destroyed first.
    transport_->post_to_main([transport = transport_, reply = std::move(reply)] { transport->send(reply); });
  }
  CallTransport& transport() { return *transport_; }

 private:
  std::atomic<bool> answered_{false};
  std::shared_ptr<CallTransport> transport_;
  std::string command_;
};

}  // namespace

std::string no_window_message() { return "the calling web view belongs to no window"; }

std::string unknown_read_failure() { return "read failed"; }

std::string unreadable_body_message(std::string_view reason) {
  std::string text = "cannot read the arguments: ";
  text.append(reason);
  return text;
}

std::string too_large_message() { return "the arguments are larger than the bridge takes"; }

std::string not_found_message(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not found");
  return text;
}

std::string not_supported_message(std::string_view command) {
  std::string text(command);
  text.append(" not supported");
  return text;
}

std::string no_reply_message(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" ended without a reply");
  return text;
}

std::string post_only_message() { return "the bridge takes POST requests only"; }

std::string not_a_command_address_message() { return "not a command address"; }

// Gives a fixed HTTP answer for a bridge request that is not a command call. OPTIONS gets 204 from
// a local origin and 403 otherwise. Any other method than POST gets 405, and a POST to a
// non-command address gets 400. nullopt means none of these apply.
std::optional<BridgeAnswer> bridge_request_answer(std::string_view method, bool local, bool command_address) {
  constexpr std::string_view TEXT = "text/plain; charset=utf-8";
  if (method == "OPTIONS")
    return local ? BridgeAnswer{204, "No Content", "text/plain", "", true}
                 : BridgeAnswer{403, "Forbidden", "text/plain", "", false};
  if (method != "POST") return BridgeAnswer{405, "Method Not Allowed", TEXT, post_only_message(), local};
  if (!command_address) return BridgeAnswer{400, "Bad Request", TEXT, not_a_command_address_message(), local};
  return std::nullopt;
}

CommandRouter::CommandRouter(ShellHandle app, const AccessAuthority* authority, CommandHandler handler,
                             Guard guard)
    : app_(std::move(app)), authority_(authority), handler_(handler), guard_(std::move(guard)) {}

void CommandRouter::route(IncomingCall in, std::shared_ptr<CallTransport> transport) const {
  // The call is shared so that the request's reply callback below can keep it alive after route()
  // returns.
  auto call = std::make_shared<PendingCall>(std::move(transport), in.command);
  // Captures `call` by reference, which is fine because the lambda is used only while route()
  // runs.
  auto reject = [&](std::string text) { call->answer(rejection(std::move(text))); };
  // Runs the handler through guard_ when one is set, otherwise calls it directly.
  auto guarded = [&](const std::function<void()>& fn) { guard_ ? guard_(fn) : fn(); };

  if (!in.window) return reject(no_window_message());
  const bool local = is_app_origin(in.origin);
  Caller caller{in.origin, local, in.window->label()};

  // The access check comes before anything of the call is read or run.
  if (authority_) {
    if (auto allowed = authority_->check(in.command, caller); !allowed)
      return reject(allowed.error().message);
  } else if (in.command.starts_with(PLUGIN_PREFIX) || !local) {
    return reject(not_allowed_message(in.command));
  }

  // The body is read only after the access check passes, and at most MAX_ARGUMENT_BYTES of it. A
  // larger body shows up as too_large rather than as a read error.
  auto body = call->transport().read_body(MAX_ARGUMENT_BYTES);
  if (!body) return reject(unreadable_body_message(body.error().message));
  if (body->too_large) return reject(too_large_message());
  auto args = parse_arguments(body->bytes);
  if (!args) return reject(body_not_json_message(in.command));

  // The name is copied before in.command is moved into the request, because the rejections below
  // still need it.
  const std::string name = in.command;
  CommandRequest request(std::move(in.command), std::move(*args), std::move(caller), in.window, app_,
                         [call](Reply reply) { call->answer(std::move(reply)); });
  const CommandName parts = split_command_name(name);
  switch (parts.kind) {
    case CommandKind::App: {
      bool handled = false;
      if (handler_) guarded([&] { handled = handler_(std::move(request)); });
      // If the handler returned false, the request may already have been moved into it. So the
      // rejection goes straight through `call`, and the first-answer rule drops it if the handler
      // did reply.
      if (!handled) reject(not_found_message(name));
      return;
    }
    case CommandKind::Malformed:
      return request.reject(not_found_message(name));
    case CommandKind::Module:
      break;
  }
  if (parts.module == "window") return window_builtin(parts.command, request);
  // Core modules other than window are not served here, so they are reported as not supported
  // rather than not found.
  if (core_module(parts.module)) return request.reject(not_supported_message(name));
  Plugin* plugin = app_.runtime()->plugin(parts.module);
  if (!plugin) return request.reject(not_found_message(name));
  bool handled = false;
  guarded([&] { handled = plugin->handle(parts.command, request); });
  // A known plug-in that declines the command gives "not supported", while an unknown module gives
  // "not found".
  if (!handled) request.reject(not_supported_message(name));
}

}  // namespace korvane::shell
