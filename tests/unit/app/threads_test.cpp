// The program's own threads and the text of a system error as it reports them.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "os_error.h"
#include "threads.h"

namespace korvane {
namespace {

// The texts reach the user's terminal ("failed to spawn thread: ...", "Cannot bind port ...").
TEST(OsErrorText, IsTheSystemsTextAndTheNumber) {
  struct Case {
    std::error_code code;
    std::string text;
  };
  const Case cases[] = {
      {std::error_code(EAGAIN, std::system_category()), "Resource temporarily unavailable (os error 11)"},
      {std::error_code(EADDRINUSE, std::system_category()), "Address already in use (os error 98)"},
      // std::thread reports its failures in the generic category: the same text.
      {std::error_code(EAGAIN, std::generic_category()), "Resource temporarily unavailable (os error 11)"},
      {std::error_code(EINVAL, std::generic_category()), "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_error_text(c.code), c.text) << c.code.category().name();
    EXPECT_EQ(os_error_text(c.code.value()), c.text);
  }
}

// A thread the system refuses (a stack below its minimum) is an error with the system's text, and
// its body never runs.
TEST(SpawnNamedThread, RefusedThreadIsAnErrorAndItsBodyNeverRuns) {
  std::atomic<bool> ran{false};
  auto join = spawn_named_thread("too-small", 1, [&] { ran = true; });
  ASSERT_FALSE(join);
  EXPECT_EQ(join.error().message, "Invalid argument (os error 22)");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace korvane
