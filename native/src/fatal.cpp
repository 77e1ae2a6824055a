/*
 * Turns fatal start-up errors into a message on stderr and the exit status 101.
 */
#include "fatal.h"

#include <cstdio>
#include <exception>

namespace korvane {

void fatal(const std::string& message) { throw FatalError(message); }

int run_main(const std::function<void()>& main) {
  try {
    main();
    return 0;
  } catch (const FatalError& e) {
    // A FatalError's text is written as it stands; any other std::exception gets a "fatal error: "
    // prefix.
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fatal error: %s\n", e.what());
  }
  std::fflush(stderr);
  return 101;
}

}  // namespace korvane
