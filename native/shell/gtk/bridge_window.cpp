// The window module's operations that the pages use: the full-screen query and setter, on the
// calling window or on the window named by a `label` argument.
#include <string>

#include "bridge_internal.h"

namespace korvane::shell::gtk {
namespace {

// Resolves the target window: a string `label` in an object argument names it; an absent or null
// label, or a non-object argument, means the calling window. A non-string label or an unknown name
// fails, and its message becomes the caller's rejection text.
Result<AppWindowPtr> target_window(std::string_view command, CommandRequest& request) {
  const Json& args = request.args();
  if (args.is_object()) {
    auto it = args.find("label");
    if (it != args.end() && !it->is_null()) {
      if (!it->is_string())
        return fail("invalid-args",
                    invalid_args_message("label", command, wrong_type_message(*it, "a string")));
      auto window = request.app().get_window(it->get<std::string>());
      if (!window) return fail("window", "window `" + it->get<std::string>() + "` not found");
      return window;
    }
  }
  return request.window();
}

}  // namespace

void window_builtin(std::string_view command, CommandRequest& request) {
  if (command != "is_fullscreen" && command != "set_fullscreen")
    return request.reject(not_supported(request.name()));
  // The target is resolved before `value` is checked, so a bad label is reported even when `value`
  // is missing too.
  auto window = target_window(command, request);
  if (!window) return request.reject(window.error().message);

  if (command == "is_fullscreen") {
    auto state = (*window)->is_fullscreen();
    if (!state) return request.reject(state.error().message);
    return request.resolve(*state);
  }
  const Json& args = request.args();
  auto it = args.is_object() ? args.find("value") : args.end();
  // `value` must be a real boolean: {"value": 1} is rejected as a wrong type, not converted.
  if (!args.is_object() || it == args.end())
    return request.reject(invalid_args_message("value", command, missing_key_message(command, "value")));
  if (!it->is_boolean())
    return request.reject(invalid_args_message("value", command, wrong_type_message(*it, "a boolean")));
  if (auto done = (*window)->set_fullscreen(it->get<bool>()); !done)
    return request.reject(done.error().message);
  // Success resolves with JSON null.
  request.resolve(nullptr);
}

GtkRuntime* gtk_runtime_of(const CommandRequest& request) {
  // Null when the application's runtime is not a GtkRuntime, since the dynamic_cast fails.
  return dynamic_cast<GtkRuntime*>(request.app().runtime().get());
}

}  // namespace korvane::shell::gtk
