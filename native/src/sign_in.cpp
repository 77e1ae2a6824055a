/*
 * Holds the process-wide sign-in state and the rules that move it. Each start or renewal sets a
 * deadline and raises the attempt number, and end_pending_sign_in hands that number out once
 * before the deadline. Results are stored against their attempt number, and a kept session closes
 * every attempt through the current one, so later results of those attempts are refused. The
 * result slot also tracks reloads of window "main", so that a document being replaced cannot take
 * the result meant for the page after it.
 */
#include "sign_in.h"

#include <atomic>
#include <utility>

#include "korvane/shell/app_origin.h"
#include "main_window.h"

namespace korvane {

constinit Slot<std::string> APP_URL;
constinit AuthResultSlot AUTH_RESULT;
constinit Slot<PendingSignIn> PENDING_SIGN_IN;

namespace {
// Null selects SignInClock::now; it is atomic so a test can swap the source while other threads
// read it.
constinit std::atomic<SignInClockFn> sign_in_clock{nullptr};
}

void AuthResultSlot::store(std::optional<AuthResult> result) {
  slot_.with([&](State& state) { std::swap(state.result, result); });
}

bool AuthResultSlot::store_for(SignInAttempt attempt, AuthResult result) {
  bool kept = true;
  std::optional<AuthResult> value(std::move(result));
  slot_.with([&](State& state) {
    // Example: after drop_for_kept_session(3), attempt 3's result is refused and attempt 4's
    // result is stored.
    kept = attempt > state.closed_through;
    if (kept) std::swap(state.result, value);
  });
  return kept;
}

void AuthResultSlot::drop_for_kept_session(SignInAttempt through) {
  std::optional<AuthResult> dropped;
  slot_.with([&](State& state) {
    std::swap(state.result, dropped);
    // closed_through is only raised, never lowered: a smaller `through` leaves earlier closures in
    // force.
    if (state.closed_through < through) state.closed_through = through;
  });
}

std::optional<AuthResult> AuthResultSlot::take() {
  std::optional<AuthResult> out;
  slot_.with([&](State& state) { std::swap(state.result, out); });
  return out;
}

std::optional<AuthResult> AuthResultSlot::take_for_main_page(shell::PageSerial page) {
  std::optional<AuthResult> out;
  slot_.with([&](State& state) {
    // Example: with replaced at 5, pages 5 and below get nothing, while page 6 takes the result.
    if (state.handing_over > 0 || (state.replaced && page <= *state.replaced)) return;
    std::swap(state.result, out);
  });
  return out;
}

bool AuthResultSlot::start_reload_hand_over() {
  bool waiting = false;
  slot_.with([&](State& state) {
    waiting = state.result.has_value();
    if (waiting) ++state.handing_over;
  });
  return waiting;
}

void AuthResultSlot::finish_reload_hand_over(std::optional<shell::PageSerial> page) {
  slot_.with([&](State& state) {
    if (state.handing_over > 0) --state.handing_over;
    // replaced keeps the highest serial that a reload was handed to; an older one that arrives
    // late does not lower it.
    if (page && (!state.replaced || *state.replaced < *page)) state.replaced = page;
  });
}

void set_sign_in_clock(SignInClockFn clock) { sign_in_clock.store(clock); }

SignInDeadline sign_in_now() {
  SignInClockFn clock = sign_in_clock.load();
  return clock ? clock() : SignInClock::now();
}

void start_sign_in_attempt() {
  const SignInDeadline deadline = sign_in_now() + SIGN_IN_ATTEMPT_LIFETIME;
  PENDING_SIGN_IN.with([&](PendingSignIn& pending) {
    pending.deadline = deadline;
    // Each start or renewal gets a fresh number, even when an attempt was already pending.
    ++pending.attempt;
  });
}

std::optional<SignInAttempt> end_pending_sign_in() {
  const SignInDeadline now = sign_in_now();
  std::optional<SignInAttempt> ended;
  PENDING_SIGN_IN.with([&](PendingSignIn& pending) {
    // The comparison is strict: reaching the deadline exactly counts as lapsed.
    if (pending.deadline && now < *pending.deadline) {
      ended = pending.attempt;
      pending.deadline.reset();
    }
  });
  return ended;
}

bool shows_kept_session(std::string_view address) {
  if (!shell::is_app_address(address)) return false;
  address.remove_prefix(shell::APP_ORIGIN.size());
  const std::string_view path = address.substr(0, address.find_first_of("?#"));
  // The path must be exactly "/" followed by the home page name, so "/home.html" matches, while
  // "/x/home.html" and "/home.html/" do not.
  return path.size() == HOME_PAGE.size() + 1 && path.front() == '/' && path.ends_with(HOME_PAGE);
}

void end_sign_in_for_kept_session() {
  // The attempt first, then the result: a callback that the listener accepted meanwhile belongs
  // to an attempt no later than `through`, and its result is refused when it comes.
  SignInAttempt through = 0;
  PENDING_SIGN_IN.with([&](PendingSignIn& pending) {
    pending.deadline.reset();
    through = pending.attempt;
  });
  AUTH_RESULT.drop_for_kept_session(through);
}

void on_main_page_shown(const shell::AppWindowPtr& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::PageShown || !window || window->label() != MAIN_WINDOW) return;
  if (shows_kept_session(event.address)) end_sign_in_for_kept_session();
}

}  // namespace korvane
