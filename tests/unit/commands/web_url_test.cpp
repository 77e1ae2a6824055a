// The URL serialiser behind get_current_url.
#include <gtest/gtest.h>

#include <string>
#include <utility>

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
      // The host follows the last "@"; every character of the user part that would read as a
      // separator is percent-encoded, an "@" and a ":" in the password too.
      {"http://a@b@host/", "http://a%40b@host/"},
      {"http://u:p@ss@host/", "http://u:p%40ss@host/"},
      {"http://u:a:b@host/", "http://u:a%3Ab@host/"},
      {"http://a;b=c@host/", "http://a%3Bb%3Dc@host/"},
      {"http://a[b]|c^d@host/", "http://a%5Bb%5D%7Cc%5Ed@host/"},
      {"http://a{b}`c\"d<e>f@host/", "http://a%7Bb%7D%60c%22d%3Ce%3Ef@host/"},
      {"foo://a\\b@host/", "foo://a%5Cb@host/"},
      {"foo://u@h@x/", "foo://u%40h@x/"},
      {"http://%41:%40@host/", "http://%41:%40@host/"},
      {"http://@host/", "http://host/"},
      {"http://:@host/", "http://host/"},
      {"http://u:@host/", "http://u@host/"},
      {"http://:p@host/", "http://:p@host/"},
      {"HTTP://Us%65R:PW@HoSt/", "http://Us%65R:PW@host/"},
      {"foo://HoSt/", "foo://HoSt/"},
      {"http://host/?q=a b'c#f g", "http://host/?q=a%20b%27c#f%20g"},
      {"http://host/é", "http://host/%C3%A9"},
      // A file address has a host only after exactly two slashes (or backslashes); with fewer the
      // path begins at once, with more the extra slashes are the path's.
      {"file:/home/u/a.html", "file:///home/u/a.html"},
      {"file:home/u/a.html", "file:///home/u/a.html"},
      {"file:\\home\\u", "file:///home/u"},
      {"file:", "file:///"},
      {"file:/", "file:///"},
      {"file:/home?q#f", "file:///home?q#f"},
      {"file://home/u/a.html", "file://home/u/a.html"},
      {"file:\\\\home\\u", "file://home/u"},
      {"file:/\\home/u", "file://home/u"},
      {"file:///home/user/a.html", "file:///home/user/a.html"},
      {"file:////home/u", "file:////home/u"},
      {"file://localhost/tmp", "file:///tmp"},
      {"file://LocalHost/tmp", "file:///tmp"},
      {"file://localhost", "file:///"},
      // A file host is a domain: reported in lower case, whatever case it was written in.
      {"file://HoSt/x", "file://host/x"},
      {"FILE://SERVER", "file://server/"},
      {"file://[::AB]/x", "file://[::ab]/x"},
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

// A path segment is a single dot when it is "." or "%2e", a double dot when it is "..", ".%2e",
// "%2e." or "%2e%2e", the escapes in either case; every hierarchical path, special or not, drops
// them. A dot segment at the end leaves the path ending in "/"; in a special scheme "\" separates
// segments as "/" does. Any other spelling is an ordinary segment.
TEST(SerialiseUrlTest, ResolvesEverySpellingOfADotSegment) {
  const char* single_dots[] = {".", "%2e", "%2E"};
  const char* double_dots[] = {"..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E", "%2E%2e"};
  // Special schemes, file (whose host is empty here), a non-special scheme with and without a host.
  const char* prefixes[] = {"http://host", "https://host:8443", "ws://host", "ftp://host",
                            "file://",     "foo://host",        "foo:"};
  for (const char* prefix : prefixes) {
    const std::string p = prefix;
    for (const char* dot : single_dots) {
      const std::string d = dot;
      const std::pair<std::string, std::string> cases[] = {
          {"/a/" + d + "/b", "/a/b"},           {"/a/b/" + d, "/a/b/"},      {"/" + d, "/"},
          {"/a/" + d + "/" + d + "/b", "/a/b"}, {"/a/" + d + "?q", "/a/?q"}, {"/a/" + d + "#f", "/a/#f"},
      };
      for (const auto& [path, want] : cases) {
        SCOPED_TRACE(p + path);
        EXPECT_EQ(serialise_url(p + path), p + want);
      }
    }
    for (const char* dot : double_dots) {
      const std::string d = dot;
      const std::pair<std::string, std::string> cases[] = {
          {"/a/b/" + d + "/c", "/a/c"},
          {"/a/b/" + d, "/a/"},
          {"/a/" + d, "/"},
          {"/" + d, "/"},
          {"/" + d + "/" + d + "/a", "/a"},
          {"/a/b/c/" + d + "/" + d + "/d", "/a/d"},
          {"/a/b/" + d + "?q", "/a/?q"},
          {"/a/b/" + d + "#f", "/a/#f"},
      };
      for (const auto& [path, want] : cases) {
        SCOPED_TRACE(p + path);
        EXPECT_EQ(serialise_url(p + path), p + want);
      }
    }
    // Not dot segments: kept as written.
    for (const char* kept : {"...", "%2e%2e%2e", "..%2e", ".a", "a.", "%2ea", "%2", ".%2", "%252e", "%2f"}) {
      const std::string path = "/a/" + std::string(kept) + "/b";
      SCOPED_TRACE(p + path);
      EXPECT_EQ(serialise_url(p + path), p + path);
    }
  }
}

TEST(SerialiseUrlTest, DotSegmentsAndTheSeparatorsOfEachKindOfScheme) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // A backslash separates segments in a special scheme only.
      {"http://host/a\\%2e%2e\\b", "http://host/b"},
      {"http://host/a\\b\\.", "http://host/a/b/"},
      {"foo://host/a\\..\\b", "foo://host/a\\..\\b"},
      // A path without an authority that would begin with "//" is written after "/.".
      {"foo:/a/..//b", "foo:/.//b"},
      {"foo:/%2e//b", "foo:/.//b"},
      {"foo:/.//b", "foo:/.//b"},
      // An opaque path has no segments.
      {"foo:a/../b", "foo:a/../b"},
      {"foo:..", "foo:.."},
      {"foo:%2e%2e/", "foo:%2e%2e/"},
      // A dot segment in a query or fragment stays.
      {"http://host/a?/../b#/./c", "http://host/a?/../b#/./c"},
      // Below the root nothing is left to remove.
      {"http://host/../../a/../../b", "http://host/b"},
      {"file:///../a", "file:///a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(serialise_url(c.in), c.out);
  }
}

// A special scheme's default port is dropped however it is written; any other port stays, and a
// scheme without a default keeps every port.
TEST(SerialiseUrlTest, DropsOnlyTheSchemesDefaultPort) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://host:80/", "http://host/"},        {"http://host:0080/", "http://host/"},
      {"https://host:443/", "https://host/"},     {"ws://host:80/", "ws://host/"},
      {"wss://host:443/", "wss://host/"},         {"ftp://host:21/", "ftp://host/"},
      {"http://host:443/", "http://host:443/"},   {"https://host:80/", "https://host:80/"},
      {"ws://host:443/", "ws://host:443/"},       {"wss://host:80/", "wss://host:80/"},
      {"ftp://host:80/", "ftp://host:80/"},       {"foo://host:80/", "foo://host:80/"},
      {"http://host:8080/", "http://host:8080/"}, {"http://host:08080/", "http://host:8080/"},
      {"http://host:0/", "http://host:0/"},       {"http://host:/", "http://host/"},
      {"http://[::1]:80/", "http://[::1]/"},      {"http://u:80@host:80/", "http://u:80@host/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(serialise_url(c.in), c.out);
  }
}

}  // namespace
}  // namespace korvane
