// A window's web process that ends without being asked to (it crashed, was killed, or went over
// its memory limit): how many such ends are too many, and what the window then shows and answers.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace korvane::shell {

// Of the ends that fall within WEB_PROCESS_RESTART_WINDOW of each other, the first
// WEB_PROCESS_RELOADS reload the page, the next one loads the window's start page, and after that
// no web process is started: a page that takes its process down at every load does not keep the
// machine busy restarting it. The window then says so over the view, with a button that loads the
// start page in a new web process and counts the ends afresh.
inline constexpr int WEB_PROCESS_RELOADS = 3;
inline constexpr std::chrono::seconds WEB_PROCESS_RESTART_WINDOW{60};

// What the window does after an end of its web process.
enum class WebProcessRestart {
  Reload,     // load the page that was shown again, in a new web process
  StartPage,  // load the window's start page in a new web process
  Stop,       // start none: the page stopped working
};

// The ends of one window's web process, counted within WEB_PROCESS_RESTART_WINDOW. The caller
// brings the time of each end; nothing here reads a clock.
class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts an end at `at` (never earlier than the one before) and says what comes next.
  // `page_shown`: a page had committed in the process that ended, so there is one to reload.
  WebProcessRestart count(Clock::time_point at, bool page_shown);
  // Forgets the ends counted so far: the user asked for the page again.
  void clear() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;  // within WEB_PROCESS_RESTART_WINDOW of the last one
};

// The window's texts over a page that stopped working: "This page stopped working." and its
// button, "Try again".
std::string page_stopped_text();
std::string try_again_text();

// Why a script cannot run in a window's page:
// "the page is being loaded again after its web process ended"
std::string page_reloading_message();
// "the page's web process ended and was not restarted"
std::string page_not_restarted_message();

}  // namespace korvane::shell
