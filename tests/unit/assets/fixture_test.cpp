// A small folder packed by the build for another service origin: substitution in text files
// only, unusual paths, an empty file, and the script hashes in path order.
#include <gtest/gtest.h>

#include "korvane/fixture/catalogue.h"
#include "korvane/shell/assets.h"
#include "test_support.h"

namespace at = korvane::asset_tests;
using korvane::shell::AssetStore;

namespace {

const std::filesystem::path FIXTURE = KORVANE_TEST_FIXTURE_DIR;

std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<absent>");
}

}  // namespace

TEST(AssetFixture, OriginIsReplacedInTextFilesOnly) {
  const AssetStore s(korvane::fixture::embedded_assets());
  EXPECT_EQ(korvane::fixture::ASSET_SERVICE_ORIGIN, "http://127.0.0.1:8787");
  EXPECT_EQ(text_of(s.get("/app.js")),
            "export const BASE_URL = \"http://127.0.0.1:8787\" + \"/api/auth\";\r\n"
            "export const HOME = \"http://127.0.0.1:8787/home-desktop.html\";\r\n");
  EXPECT_EQ(text_of(s.get("/index.html")),
            "<!DOCTYPE html>\r\n<a href=\"http://127.0.0.1:8787/home-desktop.html\">home</a>\r\n"
            "<script type=\"module\" src=\"./app.js\"></script>\r\n");
  EXPECT_EQ(text_of(s.get("/style.css")),
            "/* served next to http://127.0.0.1:8787 */\r\nbody { color: #e8f0ff; }\r\n");
  // A binary file that happens to contain the literal is served as it is.
  EXPECT_TRUE(s.get("/data.bin") == at::slurp(FIXTURE / "data.bin"));
}

TEST(AssetFixture, UnusualPathsAndAnEmptyFile) {
  const AssetStore s(korvane::fixture::embedded_assets());
  EXPECT_EQ(text_of(s.get("/nested/folder one/gr\xc3\xbc\xc3\x9f"
                          "e.js")),
            "console.log(\"zzz\");\n");
  EXPECT_FALSE(s.get("/nested/folder%20one/gr%C3%BC%C3%9Fe.js").has_value());  // keys are not URL-encoded
  const auto empty = s.get("/empty.txt");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_NE(s.find("/empty.txt")->data.size(), 0u);  // still a complete (tiny) Brotli stream
  EXPECT_EQ(korvane::fixture::ASSET_COUNT, 6u);
}

TEST(AssetFixture, ScriptHashesInPathOrder) {
  const AssetStore s(korvane::fixture::embedded_assets());
  const auto hashes = s.script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  // openssl dgst -sha256 -binary | base64 of the served text with LF line ends
  EXPECT_EQ(hashes[0].value, "'sha256-RyyBxv/O59OfTVn2kjf13gKYpm8zhB5bGY985V8PteE='");  // /app.js
  EXPECT_EQ(hashes[1].value,
            "'sha256-uniJR90H1owHLoLhr4wl5ihKXrgCrKg9XNL4qM6e7+8='");  // /nested/.../grüße.js
}
