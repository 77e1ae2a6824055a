// Reading a callback request: lossy UTF-8, the request line's words, the query and its values.
#include <gtest/gtest.h>

#include "callback_query.h"

namespace korvane {
namespace {

using namespace std::string_literals;

// The rows expect escapes to become raw bytes first and the byte string to be repaired afterwards,
// so "%C3%A9" and the two raw bytes decode alike, while a lone "%C3" becomes one replacement. A
// "%" without two hex digits is dropped together with the two characters after it ("x%zzy" gives
// "xy"; "%%41" gives "1"). Digits cut off by the end of the value count as zero: "%3" gives 0x30,
// the character '0', and a bare "%" gives a NUL byte.
TEST(DecodeQueryValueTest, DecodesEachValueOfTheTable) {
  struct Case {
    std::string sent;
    std::string decoded;
  };
  const Case cases[] = {
      {"a+b", "a b"},
      {"a%20b", "a b"},
      {"%2B", "+"},
      {"%2b", "+"},
      {"%41%62", "Ab"},
      {"x%zzy", "xy"},
      {"x%4zy", "xy"},  // one good digit is not enough
      {"%+F", ""},
      {"%-5", ""},
      {"ab%", "ab\0"s},
      {"ab%3", "ab0"},
      {"%", "\0"s},
      {"%C3%A9", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%C3x", "\xEF\xBF\xBDx"},
      {"%E2%9C", "\xEF\xBF\xBD"},                             // a cut sequence is one replacement
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // an overlong form
      {"%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"a=b", "a=b"},
      {"", ""},
      {"%%41", "1"},  // "%%4" is a bad escape, then "1"
      {"100%25", "100%"},
      {"%00", "\0"s},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a replacement from the request passes through
  };
  // SCOPED_TRACE puts the input on any failure, since the rows share one EXPECT_EQ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(decode_query_value(c.sent), c.decoded);
  }
}

// Keys are matched byte for byte before decoding and case-sensitively, so "JWT", "j%77t", "jwt+"
// and " jwt" all miss; only values are decoded. A repeated key keeps its last value, even an empty
// one; a field without "=" is skipped; a value runs from the first "=", so "jwt=abc==" keeps
// "abc==". CallbackQuery lists the jwt first and the email second.
TEST(ParseCallbackQueryTest, ReadsJwtAndEmailByTheirUndecodedKeys) {
  struct Case {
    std::string query;
    CallbackQuery expected;
  };
  const Case cases[] = {
      {"jwt=abc&email=x%20y", {"abc", "x y"}},
      {"email=e&jwt=t", {"t", "e"}},
      {"jwt=a&jwt=b", {"b", ""}},
      {"jwt=a&jwt=", {"", ""}},
      {"jwt=abc==", {"abc==", ""}},
      {"JWT=t", {"", ""}},
      {"jwt", {"", ""}},
      {"j%77t=t", {"", ""}},
      {"jwt+=t", {"", ""}},
      {" jwt=t", {"", ""}},
      {"state=1&jwt=t&x=%zz&email=a%40b.example", {"t", "a@b.example"}},
      {"", {"", ""}},
      {"&&&", {"", ""}},
      {"&jwt=t&", {"t", ""}},
      {"=t&jwt=u", {"u", ""}},
      {"email=", {"", ""}},
      {"jwt=a+b%2Bc", {"a b+c", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(parse_callback_query(c.query), c.expected);
  }
}

// A truncated sequence is one maximal subpart and so one replacement, even when a valid sequence
// follows it; bytes that can never appear in UTF-8 each get their own. In "\xE0\x80\x80" the
// second byte is outside what "\xE0" allows, so all three are replaced singly. A NUL byte is valid
// and kept.
TEST(Utf8LossyTest, ReplacesEachMaximalInvalidSubpartOnce) {
  EXPECT_EQ(utf8_lossy(""), "");
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("\xE2\x9C\x93"), "\xE2\x9C\x93");
  EXPECT_EQ(utf8_lossy("a\x80z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("\xE2\x9C"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xE2\x9C\xE2\x9C\x93"), "\xEF\xBF\xBD\xE2\x9C\x93");
  EXPECT_EQ(utf8_lossy("\xF5\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xE0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\0x"s), "\0x"s);
}

// The line ends at the first "\n" with one "\r" before it removed, so "\r\r\n" leaves one "\r";
// with no newline the whole input is the line, and a leading newline gives an empty one.
TEST(RequestLineTest, FirstLineAndWords) {
  EXPECT_EQ(first_line("GET / HTTP/1.1\r\nHost: x\r\n"), "GET / HTTP/1.1");
  EXPECT_EQ(first_line("GET /\nrest"), "GET /");
  EXPECT_EQ(first_line("GET /\r\r\n"), "GET /\r");
  EXPECT_EQ(first_line("no line end"), "no line end");
  EXPECT_EQ(first_line("\nGET / HTTP/1.1"), "");
  EXPECT_EQ(first_line(""), "");

  using Words = std::vector<std::string_view>;
  EXPECT_EQ(white_space_words("GET /a HTTP/1.1"), (Words{"GET", "/a", "HTTP/1.1"}));
  // Runs of space, tab, vertical tab and form feed all separate, and empty words are never
  // returned.
  EXPECT_EQ(white_space_words(" \t GET\t\t/a   x \x0B\x0C"), (Words{"GET", "/a", "x"}));
  EXPECT_EQ(white_space_words(""), Words{});
  EXPECT_EQ(white_space_words("  \t "), Words{});
  // Every White_Space character outside ASCII separates too; other spaces-looking ones do not.
  for (const char* space :
       {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    SCOPED_TRACE(space);
    EXPECT_EQ(white_space_words(std::string("GET") + space + "/a"), (Words{"GET", "/a"}));
  }
  // These sequences are not white space, so the text stays a single word.
  for (const char* other : {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xEF\xBB\xBF", "\xEF\xBF\xBD"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(white_space_words(std::string("GET") + other + "/a").size(), 1u);
  }
  // The optional second argument caps the count: with 2, splitting stops after "a" and "b".
  EXPECT_EQ(white_space_words("a b c d", 2), (Words{"a", "b"}));
}

// The rows expect the first line to be split into white-space words, with the second word required
// to be "/callback" followed by "?" and the rest read as the query; the method may be any word and
// the version may be missing. Bad bytes are repaired before the split. Another case, a trailing
// slash, an absolute target, no "?", or a first line with fewer than two words gives nullopt.
TEST(CallbackRequestTest, FindsTheQueryOfACallbackTarget) {
  struct Case {
    std::string request;
    std::optional<CallbackQuery> query;
  };
  const Case cases[] = {
      {"GET /callback?jwt=abc&email=x%20y HTTP/1.1\r\nHost: 127.0.0.1:9876\r\n\r\n",
       CallbackQuery{"abc", "x y"}},
      {"POST /callback?jwt=abc HTTP/1.1\r\n\r\nbody", CallbackQuery{"abc", ""}},
      {"BREW\t\t/callback?jwt=abc   HTTP/1.1\r\n", CallbackQuery{"abc", ""}},
      {"GET /callback?", CallbackQuery{"", ""}},
      {"GET /callback?jwt=a\xFF"
       "b",
       CallbackQuery{"a\xEF\xBF\xBD"
                     "b",
                     ""}},
      {"GET /callback?jwt=a\xC2\xA0"
       "b",
       CallbackQuery{"a", ""}},  // the target ends at U+00A0
      {"GET /callback HTTP/1.1\r\n", std::nullopt},
      {"GET /Callback?jwt=x HTTP/1.1\r\n", std::nullopt},
      {"GET /callback/?jwt=x HTTP/1.1\r\n", std::nullopt},
      {"GET http://127.0.0.1:9876/callback?jwt=x HTTP/1.1\r\n", std::nullopt},
      {"GET /favicon.ico HTTP/1.1\r\n", std::nullopt},
      {"/callback?jwt=x", std::nullopt},
      {"\nGET /callback?jwt=x HTTP/1.1\r\n", std::nullopt},
      {"GET\n/callback?jwt=x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(callback_query_of_request(c.request), c.query);
  }
}

}  // namespace
}  // namespace korvane
