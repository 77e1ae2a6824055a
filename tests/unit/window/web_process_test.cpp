// How many ends of a window's web process are too many: sequences of ends, each with what the
// window is told to do next, on a clock the test moves; and the window's own texts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "korvane/shell/web_process.h"
#include "korvane/shell/window.h"

namespace korvane::shell {
namespace {

using namespace std::chrono_literals;
using Restart = WebProcessRestart;

// One end at `at` after the sequence's start, with or without a page to reload; or the user's
// "try again", which forgets the ends before it.
struct Step {
  std::chrono::milliseconds at;
  bool page_shown = true;
  Restart want = Restart::Reload;
  bool try_again = false;
};

Step clear_ends() { return {0ms, true, Restart::Reload, true}; }

const char* name(Restart r) {
  switch (r) {
    case Restart::Reload:
      return "reload";
    case Restart::StartPage:
      return "start page";
    case Restart::Stop:
      return "stop";
  }
  return "?";
}

TEST(WebProcessEnds, ReloadsThriceThenTheStartPageThenStopsWithinTheWindow) {
  static_assert(WEB_PROCESS_RELOADS == 3 && WEB_PROCESS_RESTART_WINDOW == 60s, "the rows count on these");
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"ends in quick succession",
       {{0ms},
        {1s},
        {2s},
        {3s, true, Restart::StartPage},
        {4s, true, Restart::Stop},
        {5s, true, Restart::Stop}}},
      {"ends a whole window apart never add up", {{0s}, {60s}, {120s}, {180s}, {240s}, {300s}}},
      {"an end a whole window after another no longer counts it",
       {{0s}, {30s}, {59s}, {60s}, {61s, true, Restart::StartPage}, {89s, true, Restart::Stop}}},
      {"an end just inside the window still counts",
       {{0ms},
        {1s},
        {2s},
        {59999ms, true, Restart::StartPage},
        {60s, true, Restart::StartPage},
        {61s, true, Restart::StartPage},
        {61500ms, true, Restart::Stop}}},
      {"without a committed page the start page comes instead of a reload",
       {{0ms, false, Restart::StartPage},
        {1s},
        {2s, false, Restart::StartPage},
        {3s, true, Restart::StartPage},
        {4s, false, Restart::Stop}}},
      {"try again counts afresh",
       {{0ms},
        {1s},
        {2s},
        {3s, true, Restart::StartPage},
        {4s, true, Restart::Stop},
        clear_ends(),
        {5s},
        {6s},
        {7s},
        {8s, true, Restart::StartPage},
        {9s, true, Restart::Stop}}},
  };
  const auto start = WebProcessEnds::Clock::time_point{} + 1000h;
  for (const auto& c : cases) {
    WebProcessEnds ends;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.try_again) {
        ends.clear();
        continue;
      }
      EXPECT_STREQ(name(ends.count(start + s.at, s.page_shown)), name(s.want)) << c.what << ", end " << i + 1;
    }
  }
}

TEST(WindowTexts, AreWhatTheUserAndThePagesAreTold) {
  const std::pair<std::string, std::string> rows[] = {
      {window_closed_message(), "the window is closed"},
      {page_stopped_text(), "This page stopped working."},
      {try_again_text(), "Try again"},
      {page_reloading_message(), "the page is being loaded again after its web process ended"},
      {page_not_restarted_message(), "the page's web process ended and was not restarted"},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace korvane::shell
