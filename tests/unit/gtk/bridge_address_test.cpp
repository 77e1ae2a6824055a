// The command name that a script-bridge call's address carries, and every address that is not
// a call's.
#include "bridge_address.h"

#include <gtest/gtest.h>

namespace {

using korvane::shell::gtk::command_of_address;

TEST(BridgeAddress, GivesTheCommandOfACallsAddressAndNothingForAnyOther) {
  struct Case {
    const char* address;
    const char* command;  // nullptr: not a call's address
  };
  const Case cases[] = {
      {"korvane-ipc://localhost/greet", "greet"},
      {"korvane-ipc://localhost/plugin%3Aurl-opener%7Copen_url", "plugin:url-opener|open_url"},
      {"korvane-ipc://localhost/gr%C3%BC%C3%9F", "grüß"},
      {"korvane-ipc://localhost/a%20b", "a b"},
      // A fragment is not part of what is asked for.
      {"korvane-ipc://localhost/greet#x", "greet"},
      // A query, even an empty one, is not a call's: nothing runs.
      {"korvane-ipc://localhost/greet?x=1", nullptr},
      {"korvane-ipc://localhost/greet?", nullptr},
      {"korvane-ipc://localhost/greet?#x", nullptr},
      {"korvane-ipc://localhost/?greet", nullptr},
      {"korvane-ipc://localhost?greet", nullptr},
      // Another host, or a user or port beside it.
      {"korvane-ipc://evil.example/greet", nullptr},
      {"korvane-ipc://localhost.evil.example/greet", nullptr},
      {"korvane-ipc://LOCALHOST/greet", nullptr},
      {"korvane-ipc://[::1]/greet", nullptr},
      {"korvane-ipc://user@localhost/greet", nullptr},
      {"korvane-ipc://@localhost/greet", nullptr},
      {"korvane-ipc://localhost:8787/greet", nullptr},
      // No host at all.
      {"korvane-ipc:///greet", nullptr},
      {"korvane-ipc:/greet", nullptr},
      {"korvane-ipc:greet", nullptr},
      // No name.
      {"korvane-ipc://localhost", nullptr},
      {"korvane-ipc://localhost/", nullptr},
      {"korvane-ipc://localhost/.", nullptr},
      {"korvane-ipc://localhost/..", nullptr},
      // A name with an escaped NUL or a broken escape; no address at all.
      {"korvane-ipc://localhost/%00", nullptr},
      {"korvane-ipc://localhost/gr%00eet", nullptr},
      {"korvane-ipc://localhost/gr%zzeet", nullptr},
      {"korvane-ipc://localhost/greet%", nullptr},
      {"greet", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto command = command_of_address(c.address);
    if (c.command) {
      ASSERT_TRUE(command.has_value());
      EXPECT_EQ(*command, c.command);
    } else {
      EXPECT_FALSE(command.has_value()) << *command;
    }
  }
}

}  // namespace
