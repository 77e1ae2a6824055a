// The system's send() as the listener tests see it: this test program defines send() itself,
// passes every call on to the C library's, and while a SendWatch lives shows it each call and
// what the system answered. The listener is observed at its edge, as a tracer would, so that a
// test can tell a reply that the system took from one that it refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace korvane::loopback {

class SendWatch {
 public:
  // `bytes`: what the caller asked to send; `result`: what send() returned; `error`: errno after
  // a failed call, else 0. Called on the sending thread, after the system's answer.
  using Seen = std::function<void(int fd, std::string_view bytes, ssize_t result, int error)>;
  explicit SendWatch(Seen seen);  // one at a time
  ~SendWatch();
  SendWatch(const SendWatch&) = delete;
  SendWatch& operator=(const SendWatch&) = delete;
};

}  // namespace korvane::loopback
