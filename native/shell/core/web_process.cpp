// How many ends of a web process are too many, and the window's texts about them.
#include "korvane/shell/web_process.h"

namespace korvane::shell {

WebProcessRestart WebProcessEnds::count(Clock::time_point at, bool page_shown) {
  while (!ends_.empty() && at - ends_.front() >= WEB_PROCESS_RESTART_WINDOW) ends_.pop_front();
  ends_.push_back(at);
  const auto ends = static_cast<int>(ends_.size());
  if (ends > WEB_PROCESS_RELOADS + 1) return WebProcessRestart::Stop;
  // Without a page that committed there is nothing to reload: the start page comes instead.
  if (ends <= WEB_PROCESS_RELOADS && page_shown) return WebProcessRestart::Reload;
  return WebProcessRestart::StartPage;
}

std::string page_stopped_text() { return "This page stopped working."; }

std::string try_again_text() { return "Try again"; }

std::string page_reloading_message() { return "the page is being loaded again after its web process ended"; }

std::string page_not_restarted_message() { return "the page's web process ended and was not restarted"; }

}  // namespace korvane::shell
