// The script bridge's platform-neutral front. Every call a page makes goes through
// CommandRouter::route: it checks the call in a fixed order (a calling window, the access check,
// the body, its JSON), hands it to whoever serves its command, and sees that it gets exactly one
// reply. Behind it, the platform's transport only carries bytes: it reads the body, writes the
// reply, and brings a reply made on another thread to its main loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/shell/acl.h"
#include "korvane/shell/command.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"

namespace korvane::shell {

// The most argument bytes the bridge takes: a larger body is refused as soon as more came.
inline constexpr std::size_t MAX_ARGUMENT_BYTES = std::size_t{16} << 20;

// The body of a call as the transport read it.
struct CallBody {
  std::string bytes;
  bool too_large = false;  // more than the limit came, and reading stopped there
};

// One call on the platform's side: the page's request, and the way back to it.
class CallTransport {
 public:
  virtual ~CallTransport() = default;
  // The body, read up to `limit` bytes. An error when it cannot be read; its message says why.
  virtual Result<CallBody> read_body(std::size_t limit) = 0;
  // Writes the reply to the page. The router calls it once per call, on the main thread.
  virtual void send(const Reply& reply) = 0;
  // Whether the calling thread is the one that runs the main loop.
  virtual bool on_main_thread() const = 0;
  // Runs `task` once on the main loop, later; callable from any thread.
  virtual void post_to_main(std::function<void()> task) = 0;
};

// What the platform learnt of a call before any of it is read.
struct IncomingCall {
  std::string command;  // the name, decoded from the call's address
  std::string origin;   // the Origin the engine (never the page) set; empty when none
  AppWindowPtr window;  // the window that holds the calling web view; null when none
};

// The router's own rejections, as pages receive them (the access check's is
// not_allowed_message() of acl.h, the arguments' those of arguments.h):
// "the calling web view belongs to no window"
std::string no_window_message();
// "cannot read the arguments: {reason}"
std::string unreadable_body_message(std::string_view reason);
// The reason when the platform's read failed without saying why: "read failed"
std::string unknown_read_failure();
// "the arguments are larger than the bridge takes"
std::string too_large_message();
// "Command {command} not found"
std::string not_found_message(std::string_view command);
// "{command} not supported": a granted command that the shell does not carry out.
std::string not_supported_message(std::string_view command);
// "Command {command} ended without a reply": whoever had the call dropped it unanswered.
std::string no_reply_message(std::string_view command);
// The bridge scheme's own refusals, before a call reaches the router:
// "the bridge takes POST requests only"
std::string post_only_message();
// "not a command address"
std::string not_a_command_address_message();

// An answer of the bridge's scheme that no call makes: the preflight's, or a refusal's. `cors`:
// it carries the application's origin for CORS (only the application's pages may read it).
struct BridgeAnswer {
  int status;
  std::string_view reason;
  std::string_view content_type;
  std::string body;
  bool cors;
  friend bool operator==(const BridgeAnswer&, const BridgeAnswer&) = default;
};

// What the bridge's scheme answers a request of `method` before the router sees it, in order: a
// preflight (allowed to the application's own pages, `local`: the engine-set Origin is the
// application's), a method other than POST, an address that names no command
// (`command_address` false). Nothing: a call, for the router.
std::optional<BridgeAnswer> bridge_request_answer(std::string_view method, bool local, bool command_address);

class CommandRouter {
 public:
  // Runs the application's code (the command handler, a plug-in) for the router: the platform
  // decides what an exception from it means. Without one, it is called as it is.
  using Guard = std::function<void(const std::function<void()>&)>;

  // `authority` null: the application's own pages may call the application's commands and
  // every other call is refused. `handler` null: the application serves no command.
  CommandRouter(ShellHandle app, const AccessAuthority* authority, CommandHandler handler, Guard guard = {});

  // On the main thread, once per call. The checks, in order: a calling window; the access check,
  // before anything of the call is read; the body's size and reading; its JSON. Then the command
  // name picks who serves it: an application command goes to the handler, "plugin:window|..." to
  // the window built-ins, another module of the shell's is not supported, a plug-in's to
  // Plugin::handle, and anything else is not found. The first reply wins; one made on another
  // thread is carried to the main loop; a call that everyone dropped gets no_reply_message().
  void route(IncomingCall call, std::shared_ptr<CallTransport> transport) const;

 private:
  ShellHandle app_;
  const AccessAuthority* authority_;
  CommandHandler handler_;
  Guard guard_;
};

}  // namespace korvane::shell
