// The request record of one script-bridge call: argument access with the bridge's rejection
// texts, the calling window, and the one reply.
#include "korvane/shell/command.h"

#include <atomic>
#include <utility>

namespace korvane::shell {

struct ReplyState {
  explicit ReplyState(ReplySink s) : sink(std::move(s)) {}
  std::atomic<bool> replied{false};
  ReplySink sink;
};

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return text;
}

std::string missing_key_message(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

std::string wrong_type_message(const Json& value, std::string_view expected) {
  std::string text = "invalid type: " + describe_json_value(value) + ", expected ";
  text.append(expected);
  return text;
}

CommandRequest::CommandRequest(std::string name, Json args, Caller caller, AppWindowPtr window,
                               ShellHandle app, ReplySink sink)
    : name_(std::move(name)),
      args_(std::move(args)),
      caller_(std::move(caller)),
      window_(std::move(window)),
      app_(std::move(app)),
      reply_(std::make_shared<ReplyState>(std::move(sink))) {}

CommandRequest::~CommandRequest() = default;

Result<std::string> CommandRequest::text_arg(std::string_view key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) {
      if (it->is_string()) return it->get<std::string>();
      return fail("invalid-args", invalid_args_message(key, name_, wrong_type_message(*it, "a string")));
    }
  }
  return fail("invalid-args", invalid_args_message(key, name_, missing_key_message(name_, key)));
}

Result<AppWindowPtr> CommandRequest::window() const {
  if (!window_ || window_->label() != caller_.webview_label)
    return fail("window",
                "the calling web view `" + caller_.webview_label + "` is not the web view of a window");
  return window_;
}

void CommandRequest::resolve(Json value) {
  if (!reply_ || reply_->replied.exchange(true)) return;
  if (reply_->sink) reply_->sink(Reply(std::in_place_index<0>, std::move(value)));
}

void CommandRequest::reject(std::string message) {
  if (!reply_ || reply_->replied.exchange(true)) return;
  if (reply_->sink) reply_->sink(Reply(std::in_place_index<1>, std::move(message)));
}

bool CommandRequest::replied() const { return reply_ && reply_->replied.load(); }

}  // namespace korvane::shell
