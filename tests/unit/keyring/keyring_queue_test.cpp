// The keyring's request queue: for each state of the request being served and each outcome, what is
// remembered, what that request is answered, and what the request queued behind it gets next.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvane/shell/keyring_queue.h"

namespace korvane::shell {
namespace {

using Kind = KeyringStep::Kind;

const std::string FOUND = "Zm91bmQ=";  // a key the keyring hands over
const std::string NEW = "bmV3";        // a new key the platform made to store
constexpr KeyringRequestId SERVED = 1, BEHIND = 2, LATER = 3;

enum class State { looking_up_read, looking_up_create, prompting_in_look_up, storing, prompting_in_store };

const char* name(State s) {
  switch (s) {
    case State::looking_up_read:
      return "looking up for a read";
    case State::looking_up_create:
      return "looking up for a create";
    case State::prompting_in_look_up:
      return "prompting in the look-up";
    case State::storing:
      return "storing";
    case State::prompting_in_store:
      return "prompting in the store";
  }
  return "?";
}

// A queue whose request SERVED is in `state`, with a read (BEHIND) waiting behind it.
KeyringQueue reach(State state) {
  KeyringQueue q;
  const auto mode = state == State::looking_up_read ? KeyringMode::read : KeyringMode::create;
  q.arrive(SERVED, mode, {});
  q.arrive(BEHIND, KeyringMode::read, {});
  if (state == State::prompting_in_look_up) q.prompt_shown(SERVED);
  if (state == State::storing || state == State::prompting_in_store) q.found_none(SERVED);
  if (state == State::prompting_in_store) q.prompt_shown(SERVED);
  return q;
}

struct Outcome {
  const char* what;
  std::function<KeyringSteps(KeyringQueue&)> report;
};

const Outcome found{"the key handed over", [](KeyringQueue& q) { return q.found(SERVED, FOUND); }};
const Outcome found_none{"no key found", [](KeyringQueue& q) { return q.found_none(SERVED); }};
const Outcome stored{"the new key stored", [](KeyringQueue& q) { return q.stored(SERVED, NEW); }};
const Outcome expired{"the deadline passed", [](KeyringQueue& q) { return q.expired(SERVED); }};
// A page loaded again: the next request to arrive finds SERVED's page gone.
const Outcome dropped{"dropped with its page",
                      [](KeyringQueue& q) { return q.arrive(LATER, KeyringMode::read, {SERVED}); }};
Outcome failed(KeyringOutcome outcome, const char* what) {
  return {what, [outcome](KeyringQueue& q) { return q.failed(SERVED, outcome, "Access denied"); }};
}
const Outcome refused = failed(KeyringOutcome::refused, "refused");
const Outcome dismissed = failed(KeyringOutcome::prompt_dismissed, "prompt dismissed");
const Outcome left = failed(KeyringOutcome::left_the_bus, "left the bus");
const Outcome malformed = failed(KeyringOutcome::malformed, "malformed");
const Outcome no_random = failed(KeyringOutcome::no_random, "no random bytes");

// What the request behind gets next.
enum class Next { asks_the_keyring, gets_the_key, waits };

const KeyringAnswer KEY_FOUND{200, "OK", FOUND};
const KeyringAnswer KEY_NEW{200, "OK", NEW};
const KeyringAnswer NO_KEY_YET{404, "Not Found", "no key kept yet"};
const KeyringAnswer REFUSED{500, "Internal Server Error", "the keyring refused: Access denied"};
const KeyringAnswer DISMISSED{500, "Internal Server Error", "the keyring refused: its prompt was dismissed"};
const KeyringAnswer UNANSWERED{500, "Internal Server Error",
                               "the keyring's prompt got no answer within 2 minutes and was dismissed"};
const KeyringAnswer NO_ANSWER{504, "Gateway Timeout", "the keyring did not answer in time"};
const KeyringAnswer LEFT{502, "Bad Gateway", "the keyring left the session bus before it answered"};
const KeyringAnswer MALFORMED{502, "Bad Gateway", "the keyring answered in a form it must not"};
const KeyringAnswer NO_RANDOM{500, "Internal Server Error", "no random bytes for a key"};
const KeyringAnswer GONE{410, "Gone", "the page that asked has gone"};

std::optional<KeyringAnswer> answer_to(const KeyringSteps& steps, KeyringRequestId id) {
  for (const auto& s : steps)
    if (s.kind == Kind::answer && s.request == id) return s.answer;
  return std::nullopt;
}

bool has(const KeyringSteps& steps, Kind kind, KeyringRequestId id) {
  return std::ranges::any_of(steps, [&](const KeyringStep& s) { return s.kind == kind && s.request == id; });
}

Next next_of(const KeyringSteps& steps, const KeyringQueue& q) {
  if (has(steps, Kind::look_up, BEHIND)) return Next::asks_the_keyring;
  if (auto a = answer_to(steps, BEHIND); a && a->status == 200) return Next::gets_the_key;
  EXPECT_FALSE(answer_to(steps, BEHIND)) << "answered otherwise";
  EXPECT_NE(q.serving(), std::optional(BEHIND)) << "served without a step";
  return Next::waits;
}

TEST(KeyringQueue, OutcomesInEachStateRememberAnswerAndGoOn) {
  struct Case {
    State state;
    Outcome outcome;
    std::optional<std::string> remembered;
    std::optional<KeyringAnswer> answer;  // to the request served; none while it goes on
    Next next;
  };
  using enum State;
  using enum Next;
  const std::vector<Case> cases = {
      {looking_up_read, found, FOUND, KEY_FOUND, gets_the_key},
      {looking_up_read, found_none, {}, NO_KEY_YET, asks_the_keyring},
      {looking_up_read, refused, {}, REFUSED, asks_the_keyring},
      {looking_up_read, left, {}, LEFT, asks_the_keyring},
      {looking_up_read, expired, {}, NO_ANSWER, asks_the_keyring},
      {looking_up_read, dropped, {}, GONE, asks_the_keyring},
      {looking_up_read, stored, {}, {}, waits},  // not a look-up's outcome: nothing changes

      {looking_up_create, found, FOUND, KEY_FOUND, gets_the_key},
      {looking_up_create, found_none, {}, {}, waits},  // goes on to store a new key
      {looking_up_create, malformed, {}, MALFORMED, asks_the_keyring},
      {looking_up_create, expired, {}, NO_ANSWER, asks_the_keyring},
      {looking_up_create, dropped, {}, GONE, asks_the_keyring},

      {prompting_in_look_up, found, FOUND, KEY_FOUND, gets_the_key},
      {prompting_in_look_up, dismissed, {}, DISMISSED, asks_the_keyring},
      {prompting_in_look_up, malformed, {}, MALFORMED, asks_the_keyring},
      {prompting_in_look_up, expired, {}, UNANSWERED, asks_the_keyring},
      {prompting_in_look_up, dropped, {}, GONE, asks_the_keyring},

      // A new key is remembered once stored, and only then.
      {storing, stored, NEW, KEY_NEW, gets_the_key},
      {storing, refused, {}, REFUSED, asks_the_keyring},
      {storing, no_random, {}, NO_RANDOM, asks_the_keyring},
      {storing, left, {}, LEFT, asks_the_keyring},
      {storing, expired, {}, NO_ANSWER, asks_the_keyring},
      {storing, dropped, {}, GONE, asks_the_keyring},
      {storing, found, {}, {}, waits},  // not a store's outcome: nothing changes

      {prompting_in_store, stored, NEW, KEY_NEW, gets_the_key},
      {prompting_in_store, dismissed, {}, DISMISSED, asks_the_keyring},
      {prompting_in_store, left, {}, LEFT, asks_the_keyring},
      {prompting_in_store, expired, {}, UNANSWERED, asks_the_keyring},
      {prompting_in_store, dropped, {}, GONE, asks_the_keyring},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name(c.state)) + ", " + c.outcome.what);
    KeyringQueue q = reach(c.state);
    ASSERT_EQ(q.key(), std::nullopt);
    const KeyringSteps steps = c.outcome.report(q);
    EXPECT_EQ(q.key(), c.remembered);
    EXPECT_EQ(answer_to(steps, SERVED), c.answer);
    EXPECT_EQ(next_of(steps, q), c.next);
    if (c.answer) {
      EXPECT_NE(q.serving(), std::optional(SERVED));
    }
  }
}

TEST(KeyringQueue, ReportsForARequestNoLongerServedChangeNothing) {
  // The case of a store dropped with its page while it waits on the keyring's prompt: whatever its
  // calls report afterwards, the key it was storing is not remembered.
  for (const State state : {State::storing, State::prompting_in_store, State::looking_up_create}) {
    SCOPED_TRACE(name(state));
    KeyringQueue q = reach(state);
    q.arrive(LATER, KeyringMode::read, {SERVED});
    ASSERT_EQ(q.serving(), std::optional(BEHIND));
    EXPECT_EQ(q.stored(SERVED, NEW), KeyringSteps{});
    EXPECT_EQ(q.found(SERVED, FOUND), KeyringSteps{});
    EXPECT_EQ(q.found_none(SERVED), KeyringSteps{});
    EXPECT_EQ(q.failed(SERVED, KeyringOutcome::refused), KeyringSteps{});
    EXPECT_EQ(q.prompt_shown(SERVED), KeyringSteps{});
    EXPECT_EQ(q.prompt_over(SERVED), KeyringSteps{});
    EXPECT_EQ(q.expired(SERVED), KeyringSteps{});
    // Nor do reports for a request still queued.
    EXPECT_EQ(q.found(LATER, FOUND), KeyringSteps{});
    EXPECT_EQ(q.key(), std::nullopt);
    EXPECT_EQ(q.serving(), std::optional(BEHIND));
    EXPECT_EQ(q.queued(), (std::vector<KeyringRequestId>{BEHIND, LATER}));
  }
}

TEST(KeyringQueue, OneAtATimeWithDeadlinesAroundPrompts) {
  KeyringQueue q;
  using S = KeyringStep;
  EXPECT_EQ(q.arrive(1, KeyringMode::create, {}),
            (KeyringSteps{S{.kind = Kind::deadline, .request = 1, .wait = KEYRING_BUS_WAIT},
                          S{.kind = Kind::look_up, .request = 1}}));
  EXPECT_EQ(q.arrive(2, KeyringMode::create, {}), KeyringSteps{}) << "waits its turn";
  EXPECT_EQ(q.found_none(1), (KeyringSteps{S{.kind = Kind::store_new, .request = 1}}));
  // The user has the prompt's bound to answer; the bus's wait again once the prompt is over.
  EXPECT_EQ(q.prompt_shown(1),
            (KeyringSteps{S{.kind = Kind::deadline, .request = 1, .wait = KEYRING_PROMPT_BOUND}}));
  EXPECT_TRUE(q.prompting());
  EXPECT_EQ(q.prompt_over(1),
            (KeyringSteps{S{.kind = Kind::deadline, .request = 1, .wait = KEYRING_BUS_WAIT}}));
  EXPECT_FALSE(q.prompting());
  EXPECT_EQ(q.prompt_over(1), KeyringSteps{}) << "over once";
  EXPECT_EQ(q.phase(), KeyringPhase::storing);
  // Two pages creating at once get the same key; later ones get it without the bus.
  EXPECT_EQ(q.stored(1, NEW), (KeyringSteps{S{.kind = Kind::answer, .request = 1, .answer = KEY_NEW},
                                            S{.kind = Kind::answer, .request = 2, .answer = KEY_NEW}}));
  EXPECT_EQ(q.phase(), KeyringPhase::idle);
  EXPECT_EQ(q.arrive(3, KeyringMode::read, {}),
            (KeyringSteps{S{.kind = Kind::answer, .request = 3, .answer = KEY_NEW}}));
  EXPECT_EQ(q.queued(), std::vector<KeyringRequestId>{});
}

TEST(KeyringQueue, GoneRequestsAreAnsweredGoneBeforeTheNewOneQueues) {
  KeyringQueue q;
  q.arrive(1, KeyringMode::create, {});
  q.arrive(2, KeyringMode::read, {});
  q.arrive(3, KeyringMode::read, {});
  // 1 (served) and 3 (waiting) lost their pages: both answered gone, 2 goes next, 4 behind it.
  const KeyringSteps steps = q.arrive(4, KeyringMode::read, {1, 3});
  EXPECT_EQ(answer_to(steps, 1), GONE);
  EXPECT_EQ(answer_to(steps, 3), GONE);
  EXPECT_TRUE(has(steps, Kind::look_up, 2));
  EXPECT_FALSE(has(steps, Kind::look_up, 4));
  EXPECT_EQ(q.queued(), (std::vector<KeyringRequestId>{2, 4}));
  // A waiting one gone while another is served: the one served goes on.
  const KeyringSteps later = q.arrive(5, KeyringMode::read, {4});
  EXPECT_EQ(later, (KeyringSteps{{.kind = Kind::answer, .request = 4, .answer = GONE}}));
  EXPECT_EQ(q.serving(), std::optional<KeyringRequestId>(2));
  EXPECT_EQ(q.phase(), KeyringPhase::looking_up);
}

}  // namespace
}  // namespace korvane::shell
