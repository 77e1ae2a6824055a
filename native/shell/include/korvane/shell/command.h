// One call of the script bridge, as the shell hands it to a handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "korvane/shell/error.h"
#include "korvane/shell/json.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"

namespace korvane::shell {

// Who called, as the web engine (never the page) tells it.
struct Caller {
  std::string origin;         // e.g. "korvane://localhost" or "http://127.0.0.1:8080"
  bool local = false;         // origin is the application's own origin
  std::string window_label;   // label of the window holding the calling web view
  std::string webview_label;  // label of the calling web view
};

// The one reply a call gets: a JSON value (promise fulfilled) or a text (promise rejected).
using Reply = std::variant<Json, std::string>;
using ReplySink = std::function<void(Reply)>;

class CommandRequest {
 public:
  CommandRequest(std::string name, Json args, Caller caller, AppWindowPtr window, ShellHandle app,
                 ReplySink sink);
  CommandRequest(CommandRequest&&) noexcept = default;
  CommandRequest& operator=(CommandRequest&&) noexcept = default;
  ~CommandRequest();

  const std::string& name() const { return name_; }
  const Json& args() const { return args_; }
  const Caller& caller() const { return caller_; }

  // A JSON string under `key` of an object argument. Errors carry the bridge's rejection texts:
  //   invalid args `{key}` for command `{cmd}`: command {cmd} missing required key {key}
  //   invalid args `{key}` for command `{cmd}`: invalid type: <found>, expected a string
  Result<std::string> text_arg(std::string_view key) const;
  // The window that holds the calling web view; fails when the web view does not carry
  // the window's own label.
  Result<AppWindowPtr> window() const;
  ShellHandle app() const { return app_; }

  // Exactly one reply; later calls are ignored.
  void resolve(Json value);
  void reject(std::string message);
  bool replied() const;

 private:
  std::string name_;
  Json args_;
  Caller caller_;
  AppWindowPtr window_;
  ShellHandle app_;
  std::shared_ptr<struct ReplyState> reply_;
};

// What a JSON value is, in the words of a type-mismatch rejection ("integer `5`", "map", ...).
std::string describe_json_value(const Json& value);
// "invalid args `{key}` for command `{command}`: {detail}", the bridge's argument rejection.
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view detail);
// "command {command} missing required key {key}": the detail of an argument that is not there.
std::string missing_key_message(std::string_view command, std::string_view key);
// "invalid type: {describe_json_value(value)}, expected {expected}" ("a string", "a boolean"): the
// detail of an argument of another type.
std::string wrong_type_message(const Json& value, std::string_view expected);

// The application's command handler: true when it served the name (it has replied),
// false when the name is not its own (it released the request without replying; the shell
// then rejects with "Command {name} not found").
using CommandHandler = bool (*)(CommandRequest request);

}  // namespace korvane::shell
