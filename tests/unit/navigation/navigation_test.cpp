// The navigation guard's rules, walked as the engine asks its questions: each row is a run of
// events on a fresh guard and what the last one answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvane/shell/navigation.h"

namespace korvane::shell {
namespace {

// HOME and SIGN_IN are pages of our own origin; OUTSIDE and REMOTE belong to other origins.
constexpr const char* HOME = "korvane://localhost/home.html";
constexpr const char* SIGN_IN = "korvane://localhost/index.html";
constexpr const char* OUTSIDE = "https://links.example.org/page";
constexpr const char* REMOTE = "http://127.0.0.1:8787/home-desktop.html";

// The events of a run.
struct Navigate {
  NavigationRequest request;
};
struct Respond {
  std::string address;  // the main frame's own document
};
struct Leave {};
struct Start {};
using Event = std::variant<Navigate, Respond, Leave, Start>;

// Sends each event to the guard method it stands for. Start gets no answer of its own, so a
// default verdict is returned, which only a row ending in Start would see.
NavigationVerdict apply(NavigationGuard& guard, const Event& event) {
  if (auto* n = std::get_if<Navigate>(&event)) return guard.navigation(n->request);
  if (auto* r = std::get_if<Respond>(&event)) return guard.main_frame_response(r->address);
  if (std::holds_alternative<Leave>(event)) return guard.leave_page();
  guard.load_started();
  return {};
}

// The request is filled as address, whether a new window is asked, whether a user gesture started
// it, and whether it is a redirect.
Navigate click(std::string address) { return {{std::move(address), false, true, false}}; }
Navigate script(std::string address) { return {{std::move(address), false, false, false}}; }
Navigate redirect(std::string address, bool gesture = false) {
  return {{std::move(address), false, gesture, true}};
}
Navigate new_window(std::string address, bool gesture) {
  return {{std::move(address), true, gesture, false}};
}

// A verdict is whether the engine may go on, plus an address to hand to the system: handed_out
// refuses in the engine but passes the address out.
const NavigationVerdict LET_GO{true, std::nullopt};
const NavigationVerdict REFUSED{false, std::nullopt};
NavigationVerdict handed_out(std::string address, bool allow = false) { return {allow, std::move(address)}; }

// Each row starts a fresh guard, and only the last verdict is checked; earlier events only set
// state. The rows show that a Leave is let go once per navigation of ours, that a Start in between
// withdraws it, that a gesture is handed out once and is dropped by a later script navigation, and
// that a redirect into our origin is refused even when a click started it.
TEST(NavigationGuardTest, AnswersEachRunOfQuestions) {
  const struct {
    const char* what;
    std::vector<Event> events;
    NavigationVerdict last;
  } cases[] = {
      {"a frame loads another origin freely", {script(REMOTE)}, LET_GO},
      {"a link of ours", {click(HOME)}, LET_GO},
      {"a redirect into our origin, in any frame", {redirect(SIGN_IN)}, REFUSED},
      {"a redirect a user's click started, into our origin", {redirect(SIGN_IN, true)}, REFUSED},
      {"a redirect elsewhere", {redirect(OUTSIDE)}, LET_GO},
      {"a new window the user asked for goes to the browser",
       {new_window(OUTSIDE, true)},
       handed_out(OUTSIDE)},
      {"a new window a script asked for goes nowhere", {new_window(OUTSIDE, false)}, REFUSED},
      {"a plain click on mailto: goes to its handler",
       {click("mailto:a@b.example")},
       handed_out("mailto:a@b.example")},
      {"a script's tel: goes nowhere", {script("tel:+1555")}, REFUSED},
      // The main frame leaves one of our pages.
      {"for one of ours that was just let go", {click(HOME), Leave{}}, LET_GO},
      {"only once per navigation", {click(HOME), Leave{}, Leave{}}, REFUSED},
      {"not after the main frame started another load", {click(HOME), Start{}, Leave{}}, REFUSED},
      {"for a page elsewhere the user clicked: to the browser",
       {click(OUTSIDE), Leave{}},
       handed_out(OUTSIDE)},
      {"for a page elsewhere a script asked for: nowhere", {script(OUTSIDE), Leave{}}, REFUSED},
      {"for about:blank: nowhere", {script("about:blank"), Leave{}}, REFUSED},
      {"a gesture is handed out once", {click(OUTSIDE), Leave{}, Leave{}}, REFUSED},
      {"a later script's navigation drops the gesture", {click(OUTSIDE), script(REMOTE), Leave{}}, REFUSED},
      // The main frame's own response.
      {"ours", {Respond{HOME}}, LET_GO},
      {"another origin's, which the user clicked: to the browser",
       {click(OUTSIDE), Respond{OUTSIDE}},
       handed_out(OUTSIDE)},
      {"another origin's, after a redirect the click started", {click(OUTSIDE), Respond{REMOTE}}, REFUSED},
      {"another origin's, no gesture", {Respond{OUTSIDE}}, REFUSED},
      {"a look-alike of our origin", {Respond{"korvane://localhost:1/home.html"}}, REFUSED},
  };
  for (const auto& c : cases) {
    NavigationGuard guard;
    NavigationVerdict last;
    for (const auto& event : c.events) last = apply(guard, event);
    EXPECT_EQ(last, c.last) << c.what;
  }
}

TEST(NavigationGuardTest, AMainFrameShowingADocumentNotOursGoesBackToOurs) {
  using Step = CommitVerdict::Step;
  NavigationGuard guard;
  // The first argument is what the main frame now shows and the second the entry before it. Until
  // a page of ours has been committed the guard does nothing; once one has, a foreign entry before
  // the current one leads to loading the last page of ours, here HOME.
  EXPECT_EQ(guard.committed("about:blank", std::nullopt), (CommitVerdict{Step::none, {}}))
      << "nothing of ours shown yet";
  EXPECT_EQ(guard.committed(SIGN_IN, std::nullopt), (CommitVerdict{Step::stay, {}}));
  EXPECT_EQ(guard.committed(HOME, SIGN_IN), (CommitVerdict{Step::stay, {}}));
  EXPECT_EQ(guard.committed("about:srcdoc", HOME), (CommitVerdict{Step::go_back, {}}));
  EXPECT_EQ(guard.committed("data:text/html,x", "about:blank"), (CommitVerdict{Step::load, HOME}))
      << "the entry before is not ours: the last page of ours";
  EXPECT_EQ(guard.committed(REMOTE, std::nullopt), (CommitVerdict{Step::load, HOME}));
  EXPECT_EQ(guard.committed("", std::nullopt), (CommitVerdict{Step::load, HOME})) << "no address known";
}

// A static check: any address outside our exact origin keeps the page, a look-alike with a port
// included; a failed load of our own origin does not, even for a missing page.
TEST(NavigationGuardTest, AFailedLoadElsewhereKeepsThePage) {
  for (const char* address : {OUTSIDE, REMOTE, "about:blank", "korvane://localhost:1/x"})
    EXPECT_TRUE(NavigationGuard::keeps_page_on_failure(address)) << address;
  for (const char* address : {HOME, "korvane://localhost/missing.html"})
    EXPECT_FALSE(NavigationGuard::keeps_page_on_failure(address)) << address;
}

}  // namespace
}  // namespace korvane::shell
