// The main thread, and carrying a call to it: the thread of the default GLib main context, on
// which the GTK main loop runs.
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

// True on the thread that runs the GTK main loop: the process's first thread, where the program
// calls run_application (and where the shortcut service's tests run their loop).
bool on_main_thread();

// Runs `fn` on the main loop and waits for its result; runs it at once on the main thread.
// Every GTK, WebKit and X call of the backend goes through here when it may come from elsewhere.
template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F&> {
  if (on_main_thread()) return fn();
  return call_on_main_loop(fn);
}

}  // namespace korvane::shell::gtk
