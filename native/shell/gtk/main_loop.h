// Carrying a call to the thread of the default GLib main context.
#pragma once

#include <glib.h>

#include <exception>
#include <future>
#include <type_traits>

namespace korvane::shell::gtk {

// Runs `fn` on the default main context and waits for its result, or for its exception, which
// is thrown here. For a thread other than the loop's: called on the loop's own thread it would
// wait for itself.
template <class F>
auto call_on_main_loop(F& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  struct Call {
    F* fn;
    std::promise<R> done;
  } call{&fn, {}};
  auto future = call.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        try {
          if constexpr (std::is_void_v<R>) {
            (*c->fn)();
            c->done.set_value();
          } else {
            c->done.set_value((*c->fn)());
          }
        } catch (...) {
          c->done.set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      &call);
  return future.get();
}

}  // namespace korvane::shell::gtk
