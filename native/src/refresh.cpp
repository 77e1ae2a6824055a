#include "refresh.h"

#include "main_window.h"
#include "sign_in.h"

namespace korvane {

void refresh_main_window(shell::ShellHandle app) {
  shell::AppWindowPtr window = app.get_window(MAIN_WINDOW);
  if (!window) return;
  (void)window->unminimize();
  (void)window->set_focus();
  // A page that has taken the result already keeps it: reloading would end that page before it
  // has kept the session, and the page after it would find nothing.
  if (!AUTH_RESULT.ask_reload()) return;
  auto reloaded = window->eval("window.location.reload()");
  AUTH_RESULT.reload_asked(reloaded ? std::optional(*reloaded) : std::nullopt);
}

}  // namespace korvane
