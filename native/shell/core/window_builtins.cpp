// The window module's operations that the pages use: the full-screen query and setter. Their
// argument rejections name the command without the module ("set_fullscreen").
#include "window_builtins.h"

#include <string>

#include "korvane/shell/arguments.h"
#include "korvane/shell/router.h"

namespace korvane::shell {
namespace {

// With no `label` argument, the target is the calling window. A label must name an open window of
// the app, otherwise the result is a "not found" error. A malformed label argument gives the
// reader's own rejection.
Result<AppWindowPtr> target_window(const ArgumentReader& args, CommandRequest& request) {
  auto label = args.optional_text("label");
  if (!label.value) return fail(std::move(label.rejection));
  if (!*label.value) return request.window();
  const std::string& wanted = **label.value;
  auto window = request.app().get_window(wanted);
  if (!window) return fail("window `" + wanted + "` not found");
  return window;
}

}  // namespace

// Only is_fullscreen and set_fullscreen are served. The window is resolved before the command's
// own argument is read, so a bad label is reported first.
void window_builtin(std::string_view command, CommandRequest& request) {
  if (command != "is_fullscreen" && command != "set_fullscreen")
    return request.reject(not_supported_message(request.name()));
  const ArgumentReader args = request.arguments(command);
  auto window = target_window(args, request);
  if (!window) return request.reject(window.error().message);

  if (command == "is_fullscreen") {
    auto state = (*window)->is_fullscreen();
    if (!state) return request.reject(state.error().message);
    return request.resolve(*state);
  }
  auto on = args.boolean("value");
  if (!on.value) return request.reject(std::move(on.rejection));
  if (auto done = (*window)->set_fullscreen(*on.value); !done) return request.reject(done.error().message);
  // A successful set resolves with null; the query resolves with the current state.
  request.resolve(nullptr);
}

}  // namespace korvane::shell
