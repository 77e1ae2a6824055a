#include "refresh.h"

#include <optional>

#include "main_window.h"
#include "sign_in.h"

namespace korvane {

namespace {

// Ends the reload hand-over however it ends, also when eval throws: one left under way would hold
// every later result back from window "main"'s pages for the rest of the run.
class ReloadHandOver {
 public:
  ReloadHandOver() = default;
  ReloadHandOver(const ReloadHandOver&) = delete;
  ReloadHandOver& operator=(const ReloadHandOver&) = delete;
  ~ReloadHandOver() { AUTH_RESULT.finish_reload_hand_over(page_); }
  void handed_to(shell::PageSerial page) { page_ = page; }

 private:
  std::optional<shell::PageSerial> page_;
};

}  // namespace

void refresh_main_window(shell::ShellHandle app) {
  shell::AppWindowPtr window = app.get_window(MAIN_WINDOW);
  if (!window) return;
  (void)window->unminimize();
  (void)window->set_focus();
  // A page that has taken the result already keeps it: reloading would end that page before it
  // has kept the session, and the page after it would find nothing.
  if (!AUTH_RESULT.start_reload_hand_over()) return;
  ReloadHandOver hand_over;
  if (auto reloaded = window->eval("window.location.reload()")) hand_over.handed_to(*reloaded);
}

}  // namespace korvane
