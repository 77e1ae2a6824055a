// The shell core's platform-neutral parts used at start-up: semantic versions, PNG decoding,
// the window builder's icon check; where an error says it was made.
#include <gtest/gtest.h>

#include <string_view>

#include "fakes.h"
#include "korvane/generated/config.h"
#include "korvane/shell/image.h"
#include "korvane/shell/semver.h"
#include "korvane/shell/window.h"

namespace korvane::shell {
namespace {

TEST(SemVer, ParsesAndWritesBackValidVersions) {
  struct Case {
    const char* text;
    SemVer want;
  } cases[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.3.7", {1, 2, 3, "0.3.7", ""}},
      {"1.2.3+build.5", {1, 2, 3, "", "build.5"}},
      {"1.2.3-rc-1+001", {1, 2, 3, "rc-1", "001"}},
      // A pre-release identifier is numeric (no leading zero) or alphanumeric, which may begin
      // with a zero; "-" is an identifier character, also at the start.
      {"1.0.0-0rc1", {1, 0, 0, "0rc1", ""}},
      {"1.0.0-0", {1, 0, 0, "0", ""}},
      {"1.0.0-00a.0-1.0.-", {1, 0, 0, "00a.0-1.0.-", ""}},
      {"1.0.0--", {1, 0, 0, "-", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-alpha.99999999999999999999999", {1, 0, 0, "alpha.99999999999999999999999", ""}},
      {"1.0.0-RC.1", {1, 0, 0, "RC.1", ""}},
      // Build metadata: identifiers of the same characters, leading zeros allowed, and a "-"
      // there does not begin a pre-release.
      {"1.0.0+0123.00", {1, 0, 0, "", "0123.00"}},
      {"1.0.0+build-1", {1, 0, 0, "", "build-1"}},
      {"1.0.0-a+b-c.-", {1, 0, 0, "a", "b-c.-"}},
      {"1.0.0-0rc1+0rc1", {1, 0, 0, "0rc1", "0rc1"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    EXPECT_EQ(*v, c.want) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.-1", "a.b.c", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
        "1.0.0+", "1.0.0+a_b", " 1.0.0", "1.0.0 ", "18446744073709551616.0.0",
        // Pre-release: a numeric identifier with a leading zero, an empty identifier anywhere, a
        // character outside [0-9A-Za-z-].
        "1.0.0-00", "1.0.0-a.01", "1.0.0-0.01", "1.0.0-.a", "1.0.0-a.", "1.0.0-+b", "1.0.0-a_b", "1.0.0-a b",
        "1.0.0-é", "1.0.0-a+", "1.0.0-a.+b",
        // Build metadata: an empty identifier anywhere, a second "+", a character outside the set.
        "1.0.0+.a", "1.0.0+a.", "1.0.0+a..b", "1.0.0+a+b", "1.0.0+a/b", "1.0.0-a+b+c"}) {
    auto v = SemVer::parse(text);
    EXPECT_FALSE(v) << '"' << text << '"';
    if (!v) {
    }
  }
}

TEST(DecodePng, DecodesToRgbaAndRejectsDamagedData) {
  const auto png = generated::main_window_icon_png();
  auto image = decode_png(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);

  EXPECT_FALSE(decode_png({}));
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  EXPECT_FALSE(decode_png(truncated));
  std::vector<std::uint8_t> damaged(png.begin(), png.end());
  damaged[1] = 'X';  // signature
  auto bad = decode_png(damaged);
  ASSERT_FALSE(bad);
}

TEST(WindowBuilder, RefusesPicturesThatCannotBeAnIcon) {
  auto rt = std::make_shared<fakes::FakeRuntime>();
  WindowBuilder b(rt->handle(), "main", "index.html");
  EXPECT_FALSE(b.icon(Image{}));
  EXPECT_FALSE(b.icon(Image{std::vector<std::uint8_t>(15), 2, 2}));
  EXPECT_TRUE(b.icon(Image{std::vector<std::uint8_t>(16), 2, 2}));
  ASSERT_TRUE(b.build());
  ASSERT_EQ(rt->created.size(), 1u);
  EXPECT_EQ(rt->created[0].icon->width, 2u);
}

TEST(WindowLabel, IsLettersDigitsAndFourMarks) {
  using namespace std::string_view_literals;
  for (std::string_view label : {"main"sv, "Main"sv, "a-b/c:d_e"sv, "0"sv, "-"sv, "Z9"sv})
    EXPECT_TRUE(valid_window_label(label)) << label;
  for (std::string_view label : {""sv, " main"sv, "main "sv, "ma in"sv, "main."sv, "zo\u00eb"sv, "a\nb"sv,
                                 "a|b"sv, "a*b"sv, "a\0b"sv, "\\"sv})
    EXPECT_FALSE(valid_window_label(label)) << label;
  EXPECT_EQ(invalid_window_label_message("a b"),
            "invalid window label \"a b\": use letters, digits and - / : _ only");
}

// An error names the place that made it: the line of the fail() call or of the Error{...}, in the
// caller's file (not error.h), also when it comes out of a shell function.
TEST(ErrorLocation, IsTheCallersFileAndLine) {
  const unsigned fail_line = __LINE__ + 1;
  const Result<void> failed = fail("no such file");
  const unsigned built_line = __LINE__ + 1;
  const Error built{"the window is closed"};
  auto rt = std::make_shared<fakes::FakeRuntime>();
  const Result<void> refused = WindowBuilder(rt->handle(), "main", "index.html").icon(Image{});

  ASSERT_FALSE(failed);
  EXPECT_STREQ(failed.error().location.file_name(), __FILE__);
  EXPECT_EQ(failed.error().location.line(), fail_line);
  EXPECT_STREQ(built.location.file_name(), __FILE__);
  EXPECT_EQ(built.location.line(), built_line);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::string_view(refused.error().location.file_name()).ends_with("/window_builder.cpp"))
      << refused.error().location.file_name();
  EXPECT_EQ(refused.error().message, "window icon has no pixels");  // the text is as it was
}

}  // namespace
}  // namespace korvane::shell
