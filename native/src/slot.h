// Slot<T>: a process-wide value that outlives a call, behind a lock of its own.
//
// A slot's lock carries a poisoned mark: a holder that unwinds (throws) while it holds the lock
// poisons the slot for good. On a poisoned slot a take finds nothing and a store drops its value;
// neither reports anything. Every operation holds the lock only while it moves a value, never
// across a call into the shell or any input or output, and never two slots' locks at once.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace korvane {

template <class T>
class Slot {
 public:
  constexpr Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Runs `f(value)` under the lock. If `f` throws, the slot is poisoned and the exception goes on.
  // Returns false, without running `f`, on a poisoned slot.
  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    PoisonOnUnwind guard{poisoned_, std::uncaught_exceptions()};
    std::forward<F>(f)(value_);
    return true;
  }

  // Replaces the value. The old value is released after the lock is let go.
  void store(T value) {
    with([&](T& v) { std::swap(v, value); });
  }

  // Moves the value out, leaving a default (empty) value behind; nothing on a poisoned slot.
  T take() {
    T out{};
    with([&](T& v) { std::swap(v, out); });
    return out;
  }

  bool poisoned() {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  struct PoisonOnUnwind {
    bool& poisoned;
    int exceptions_at_entry;
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_at_entry) poisoned = true;
    }
  };

  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace korvane
