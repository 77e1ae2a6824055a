// One call of the script bridge, as the shell hands it to a handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/shell/arguments.h"
#include "korvane/shell/error.h"
#include "korvane/shell/json.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"

namespace korvane::shell {

// Who called, as the web engine (never the page) tells it.
struct Caller {
  std::string origin;  // e.g. "korvane://localhost" or "http://127.0.0.1:8080"
  bool local = false;  // origin is the application's own origin
  // Label of the window holding the calling web view. A window holds one web view, which has the
  // window's label, so it is the web view's label too: the access check matches both the window
  // and the web view patterns of a grant against it.
  std::string label;
};

// The one reply a call gets: a JSON result (the page's promise is fulfilled with it) or a
// rejection text (the promise is rejected with it).
class Reply {
 public:
  static Reply result(Json value) { return Reply(std::in_place_index<0>, std::move(value)); }
  static Reply rejection(std::string text) { return Reply(std::in_place_index<1>, std::move(text)); }

  bool fulfilled() const { return value_.index() == 0; }
  const Json& result() const { return std::get<0>(value_); }            // when fulfilled()
  const std::string& rejection() const { return std::get<1>(value_); }  // when not

 private:
  template <std::size_t I, class T>
  Reply(std::in_place_index_t<I> which, T&& value) : value_(which, std::forward<T>(value)) {}
  std::variant<Json, std::string> value_;
};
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

  // The arguments, read with rejections that name `command` (the call's own name unless given).
  ArgumentReader arguments() const { return ArgumentReader(args_, name_); }
  ArgumentReader arguments(std::string_view command) const { return ArgumentReader(args_, command); }
  // The typed readers of ArgumentReader with the call's name; an argument that cannot be had is
  // an "invalid-args" error carrying the bridge's rejection text, e.g.
  //   invalid args `{key}` for command `{cmd}`: command {cmd} missing required key {key}
  //   invalid args `{key}` for command `{cmd}`: invalid type: <found>, expected a string
  Result<std::string> text_arg(std::string_view key) const;
  Result<std::optional<std::string>> optional_text_arg(std::string_view key) const;  // absent, null: none
  Result<bool> bool_arg(std::string_view key) const;
  Result<std::vector<std::string>> paths_arg() const;  // "paths" (a list) or "path" (one)
  // The rejection of a value under `key` that the command refuses for a reason of its own.
  std::unexpected<Error> invalid_arg(std::string_view key, std::string_view detail,
                                     std::source_location location = std::source_location::current()) const;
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

// The application's command handler: true when it served the name (it has replied),
// false when the name is not its own (it released the request without replying; the shell
// then rejects with "Command {name} not found").
using CommandHandler = bool (*)(CommandRequest request);

}  // namespace korvane::shell
