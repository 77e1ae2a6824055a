// A clock for the sign-in attempt's deadline that tests move by hand (needs korvane_app).
#pragma once

#include <atomic>
#include <chrono>

#include "sign_in.h"

namespace korvane::testing_clock {

inline std::atomic<std::chrono::nanoseconds::rep> ticks{0};

inline SignInDeadline now() { return SignInDeadline(std::chrono::nanoseconds(ticks.load())); }

// Puts the hand-moved clock in place at a fixed start; restores the steady clock when it goes.
struct ManualClock {
  ManualClock() {
    ticks = std::chrono::nanoseconds(std::chrono::hours(1000)).count();
    set_sign_in_clock(&now);
  }
  ~ManualClock() { set_sign_in_clock(nullptr); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  template <class Duration>
  void advance(Duration d) {
    ticks += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  }
};

// Empties the process-wide slots that a test may have left filled.
inline void reset_slots() {
  APP_URL.store({});
  AUTH_RESULT.with([](auto& state) { state = {}; });  // no result, no reload asked for, none refused
  PENDING_SIGN_IN.store({});                          // no attempt, none counted
}

}  // namespace korvane::testing_clock
