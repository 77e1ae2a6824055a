// The URL serialiser behind get_current_url.
#include <gtest/gtest.h>

#include <string>

#include "web_url.h"

namespace korvane {
namespace {

TEST(SerialiseUrlTest, NormalisesOrRefuses) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: not a URL
  };
  const Case cases[] = {
      {"korvane://localhost/index.html", "korvane://localhost/index.html"},
      {"korvane://localhost/home.html?x=1#f", "korvane://localhost/home.html?x=1#f"},
      {"https://quillmere.example/home-desktop.html", "https://quillmere.example/home-desktop.html"},
      {"HTTPS://Quillmere.EXAMPLE:443", "https://quillmere.example/"},
      {"http://127.0.0.1:8787/a/./b/../c", "http://127.0.0.1:8787/a/c"},
      {"http://host/a/%2e%2E/b", "http://host/b"},
      {"http://host/..", "http://host/"},
      {"http:\\\\host\\a\\b", "http://host/a/b"},
      {"  http://host/a b\t\n  ", "http://host/a%20b"},
      {"http://user:pa ss@host:80/", "http://user:pa%20ss@host/"},
      {"http://host/?q=a b'c#f g", "http://host/?q=a%20b%27c#f%20g"},
      {"http://host/é", "http://host/%C3%A9"},
      {"file:///home/user/a.html", "file:///home/user/a.html"},
      {"file://localhost/tmp", "file:///tmp"},
      {"about:blank", "about:blank"},
      {"Korvane://Localhost/A", "korvane://Localhost/A"},
      {"data:text/html,<b>", "data:text/html,<b>"},
      {"", nullptr},
      {"unknown", nullptr},
      {"/index.html", nullptr},
      {"1http://host/", nullptr},
      {"ht tp://host/", nullptr},
      {"http://", nullptr},
      {"http://host:65536/", nullptr},
      {"http://host:12a/", nullptr},
      {"http://ho st/", nullptr},
      {"http://[::1/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = serialise_url(c.in);
    if (c.out) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.out);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

// C0 controls and DEL are forbidden in the host of a special scheme (file included); in other
// schemes' hosts, and in every other part, they are percent-encoded instead.
TEST(SerialiseUrlTest, RefusesControlCharactersInSpecialHosts) {
  struct Case {
    std::string in;
    const char* out;  // nullptr: not a URL
  };
  const Case cases[] = {
      {std::string("http://a\0b/", 11), nullptr},
      {"http://a\x01-b/", nullptr},
      {"https://host\x1F:443/", nullptr},
      {"ws://\x7F/", nullptr},
      {"http://user@ho\x0Bst/", nullptr},
      {"HTTP://\x0Chost/", nullptr},
      {"file://ho\x1Bst/x", nullptr},
      // A file host takes no port or user: "localhost:" is not "localhost", whose host is dropped.
      {"file://localhost://[::1]:8787/x", nullptr},
      {"file://host:21/x", nullptr},
      {"file://user@host/x", nullptr},
      {"file://[::1]/x", "file://[::1]/x"},
      {"foo://a\x01-b\x7F/", "foo://a%01-b%7F/"},
      {"http://user\x01:pw\x7F@host/", "http://user%01:pw%7F@host/"},
      {"http://host/p\x01?q\x7F#f\x1Fg", "http://host/p%01?q%7F#f%1Fg"},
      {"http://host\x7E/", "http://host~/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    auto got = serialise_url(c.in);
    if (c.out) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.out);
    } else {
      EXPECT_FALSE(got.has_value()) << ::testing::PrintToString(*got);
    }
  }
}

}  // namespace
}  // namespace korvane
