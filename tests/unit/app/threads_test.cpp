// The program's own threads and the text of a system error as it reports them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "os_error.h"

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

}  // namespace
}  // namespace korvane
