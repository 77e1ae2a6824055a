// The request record of one script-bridge call: typed argument access with the bridge's
// rejection texts, the calling window, and the one reply.
#include "korvane/shell/command.h"

#include <atomic>
#include <utility>

namespace korvane::shell {

struct ReplyState {
  explicit ReplyState(ReplySink s) : sink(std::move(s)) {}
  std::atomic<bool> replied{false};
  ReplySink sink;
};

namespace {

// An argument as read, as the readers' Result: its rejection becomes an "invalid-args" error.
// (ArgumentRead stays apart from Result: the fuzz targets build arguments.h with a compiler whose
// standard library has no std::expected.)
template <class T>
Result<T> as_result(ArgumentRead<T> read) {
  if (read.value) return std::move(*read.value);
  return fail(std::move(read.rejection));
}

}  // namespace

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
  return as_result(arguments().text(key));
}

Result<std::optional<std::string>> CommandRequest::optional_text_arg(std::string_view key) const {
  return as_result(arguments().optional_text(key));
}

Result<bool> CommandRequest::bool_arg(std::string_view key) const {
  return as_result(arguments().boolean(key));
}

Result<std::vector<std::string>> CommandRequest::paths_arg() const { return as_result(arguments().paths()); }

std::unexpected<Error> CommandRequest::invalid_arg(std::string_view key, std::string_view detail,
                                                   std::source_location location) const {
  return fail(arguments().rejection(key, detail), location);
}

Result<AppWindowPtr> CommandRequest::window() const {
  if (!window_ || window_->label() != caller_.label)
    return fail("the calling web view `" + caller_.label + "` is not the web view of a window");
  return window_;
}

void CommandRequest::resolve(Json value) {
  if (!reply_ || reply_->replied.exchange(true)) return;
  if (reply_->sink) reply_->sink(Reply::result(std::move(value)));
}

void CommandRequest::reject(std::string message) {
  if (!reply_ || reply_->replied.exchange(true)) return;
  if (reply_->sink) reply_->sink(Reply::rejection(std::move(message)));
}

bool CommandRequest::replied() const { return reply_ && reply_->replied.load(); }

}  // namespace korvane::shell
