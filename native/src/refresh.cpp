#include "refresh.h"

namespace korvane {

void refresh_main_window(shell::ShellHandle app) {
  shell::AppWindowPtr window = app.get_window("main");
  if (!window) return;
  (void)window->unminimize();
  (void)window->set_focus();
  (void)window->eval("window.location.reload()");
}

}  // namespace korvane
