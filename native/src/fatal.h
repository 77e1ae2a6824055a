// Fatal errors of start-up and the runtime support that reports them.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace korvane {

// A fatal error of start-up: the runtime support writes its message and gives 101.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fatal(const std::string& message);

// Runtime support: runs `main`; 0 when it returns, 101 (message on stderr) when a fatal
// error ended it.
int run_main(const std::function<void()>& main);

}  // namespace korvane
