#include "sign_in.h"

#include <atomic>
#include <utility>

namespace korvane {

constinit Slot<std::string> APP_URL;
constinit AuthResultSlot AUTH_RESULT;
constinit Slot<std::optional<SignInDeadline>> PENDING_SIGN_IN;

namespace {
constinit std::atomic<SignInClockFn> sign_in_clock{nullptr};
}

void AuthResultSlot::store(std::optional<AuthResult> result) {
  slot_.with([&](State& state) { std::swap(state.result, result); });
}

std::optional<AuthResult> AuthResultSlot::take() {
  std::optional<AuthResult> out;
  slot_.with([&](State& state) { std::swap(state.result, out); });
  return out;
}

std::optional<AuthResult> AuthResultSlot::take_for_main_page(shell::PageSerial page) {
  std::optional<AuthResult> out;
  slot_.with([&](State& state) {
    if (state.asking > 0 || (state.replaced && page <= *state.replaced)) return;
    std::swap(state.result, out);
  });
  return out;
}

bool AuthResultSlot::ask_reload() {
  bool waiting = false;
  slot_.with([&](State& state) {
    waiting = state.result.has_value();
    if (waiting) ++state.asking;
  });
  return waiting;
}

void AuthResultSlot::reload_asked(std::optional<shell::PageSerial> page) {
  slot_.with([&](State& state) {
    if (state.asking > 0) --state.asking;
    if (page && (!state.replaced || *state.replaced < *page)) state.replaced = page;
  });
}

void set_sign_in_clock(SignInClockFn clock) { sign_in_clock.store(clock); }

SignInDeadline sign_in_now() {
  SignInClockFn clock = sign_in_clock.load();
  return clock ? clock() : SignInClock::now();
}

void start_sign_in_attempt() { PENDING_SIGN_IN.store(sign_in_now() + SIGN_IN_ATTEMPT_LIFETIME); }

bool end_pending_sign_in() {
  const SignInDeadline now = sign_in_now();
  bool pending = false;
  PENDING_SIGN_IN.with([&](std::optional<SignInDeadline>& deadline) {
    if (deadline && now < *deadline) {
      pending = true;
      deadline.reset();
    }
  });
  return pending;
}

}  // namespace korvane
