#include "sign_in.h"

#include <atomic>

namespace korvane {

constinit Slot<std::string> APP_URL;
constinit Slot<std::optional<AuthResult>> AUTH_RESULT;
constinit Slot<std::optional<SignInDeadline>> PENDING_SIGN_IN;

namespace {
constinit std::atomic<SignInClockFn> sign_in_clock{nullptr};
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
