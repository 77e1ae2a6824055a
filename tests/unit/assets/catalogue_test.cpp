// The catalogue generated from src/: lookups, byte-exact contents, slot order, script hashes.
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <set>

#include "korvane/asset_packer/packing.h"
#include "korvane/generated/catalogue.h"
#include "korvane/shell/assets.h"
#include "siphash.h"
#include "test_support.h"

namespace ap = korvane::asset_packer;
namespace at = korvane::asset_tests;
using korvane::shell::AssetStore;
using korvane::shell::EmbeddedAsset;

namespace {

// The folder named by the build macro; the generated catalogue must hold exactly its files.
const std::filesystem::path SRC = KORVANE_TEST_SRC_DIR;

// Builds a new AssetStore over the generated assets each time it is called.
AssetStore store() { return AssetStore(korvane::generated::embedded_assets()); }

// Matched by suffix: these files get the origin substitution and the CRLF check. ".html.bak" is
// listed on its own because ".bak" alone is not text.
bool is_text(std::string_view key) {
  for (const char* s : {".html", ".js", ".css", ".svg", ".html.bak", ".json", ".txt"}) {
    if (at::has_suffix(key, s)) return true;
  }
  return false;
}

// The independent decoder: Brotli's one-shot API with the size known from the folder.
std::vector<std::uint8_t> one_shot_decode(std::span<const std::uint8_t> stream, std::size_t plain) {
  // One byte of spare room, so a stream that decodes to more than the expected size gives a longer
  // result and fails the comparison instead of seeming to fit.
  std::vector<std::uint8_t> out(plain + 1);
  // Capacity on the way in, decoded length on the way out.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    // Any decoder failure gives an empty result.
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace

TEST(AssetCatalogue, HoldsEveryFileOfTheFolderAndNothingElse) {
  const auto files = at::folder_files(SRC);
  // Stops the test from passing vacuously against an empty folder.
  ASSERT_FALSE(files.empty()) << "src/ holds no files";
  std::set<std::string> packed;
  // iterate visits every entry; the set of its paths must equal the set of folder keys, with no
  // extras and none missing.
  store().iterate([&](const EmbeddedAsset& e) { packed.insert(std::string(e.path)); });
  std::set<std::string> expected;
  for (const auto& [key, bytes] : files) expected.insert(key);
  EXPECT_EQ(packed, expected);
  EXPECT_EQ(korvane::generated::ASSET_COUNT, files.size());
}

TEST(AssetCatalogue, EveryFileRoundTripsByteForByte) {
  const AssetStore s = store();
  for (const auto& [key, bytes] : at::folder_files(SRC)) {
    // Text files are expected with the origin replaced by KORVANE_TEST_SERVICE_ORIGIN; other files
    // are expected byte for byte.
    const auto expected = is_text(key) ? at::with_origin(bytes, KORVANE_TEST_SERVICE_ORIGIN) : bytes;
    const auto got = s.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_TRUE(*got == expected) << key << ": " << got->size() << " bytes served, " << expected.size()
                                  << " expected";
    const EmbeddedAsset* entry = s.find(key);
    ASSERT_NE(entry, nullptr);
    // The raw stored bytes are decoded by Brotli's own one-shot call, which shows that each entry
    // is one complete stream independent of how the store decodes it.
    EXPECT_TRUE(one_shot_decode(entry->data, expected.size()) == expected)
        << key << " is not one Brotli stream";
  }
}

TEST(AssetCatalogue, PathsThatAreNotThere) {
  const AssetStore s = store();
  ASSERT_NE(s.find("/assets/javascript.svg"), nullptr);
  // Each path differs from a real key by a slash, case, a prefix, extra characters or a query,
  // because lookup is an exact byte match.
  const char* absent[] = {
      "assets/javascript.svg",   // no leading slash
      "/Assets/javascript.svg",  // case differs
      "/assets/Javascript.svg",
      "/",  // the root alone
      "",
      "/assets/javascript.sv",    // a prefix of a key
      "/assets/javascript.svg/",  // a key and more
      "//assets/javascript.svg",
      "/assets/javascript.svg?x=1",
      "/index.htm",
      "index.html",
      "/Index.html",
      "/made-up/picture-that-is-not-here.png",
  };
  for (const char* path : absent) {
    EXPECT_EQ(s.find(path), nullptr) << path;
    EXPECT_FALSE(s.get(path).has_value()) << path;
  }
}

TEST(AssetCatalogue, AMadeUpPathOnAnOccupiedSlotIsAbsent) {
  // Every slot holds an entry, so a path that is not there lands on another file's slot; only
  // the full comparison of the paths rejects it.
  const auto& map = korvane::generated::embedded_assets().assets;
  const AssetStore s = store();
  for (int i = 0; i < 50; ++i) {
    const std::string path = "/made-up-" + std::to_string(i) + ".html";
    // Computes the slot the made-up path hashes to; the slot is in range but holds another file,
    // so only the full path comparison makes get miss.
    const std::size_t slot =
        korvane::shell::perfect_hash_slot(map.key, map.displacements, map.entries.size(), path);
    ASSERT_LT(slot, map.entries.size());
    EXPECT_NE(map.entries[slot].path, path);
    EXPECT_FALSE(s.get(path).has_value()) << path;
  }
}

TEST(AssetCatalogue, StartPageIsFoundOnceThePagesExist) {
  if (!std::filesystem::exists(SRC / "index.html")) GTEST_SKIP() << "src/index.html is not there yet";
  const auto page = store().get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->empty());
}

TEST(AssetCatalogue, EntriesSitAtTheSlotsTheirPathsHashTo) {
  // Recomputed from the lookup's definition, not through the store.
  const auto catalogue = korvane::generated::embedded_assets();
  const auto& map = catalogue.assets;
  ASSERT_FALSE(map.entries.empty());
  // One displacement pair per five entries, rounded up; for example, 12 entries give (12 + 4) / 5
  // = 3.
  EXPECT_EQ(map.displacements.size(), (map.entries.size() + 4) / 5);
  // No per-page hashes are stored; script_hashes returns the same list for every page, as the next
  // test checks.
  EXPECT_TRUE(catalogue.page_hashes.entries.empty());
  EXPECT_TRUE(catalogue.page_hashes.displacements.empty());
  for (std::size_t slot = 0; slot < map.entries.size(); ++slot) {
    const std::string_view path = map.entries[slot].path;
    const auto h = korvane::shell::siphash::siphash13_128(0, map.key, path);
    // The upper 32 bits of h1 pick the displacement pair.
    const auto [d1, d2] = map.displacements[(h.h1 >> 32) % map.displacements.size()];
    // Unsigned 32-bit arithmetic wraps modulo 2^32 before the final modulo by the entry count.
    const std::uint32_t mixed = d2 + static_cast<std::uint32_t>(h.h1) * d1 + static_cast<std::uint32_t>(h.h2);
    EXPECT_EQ(mixed % map.entries.size(), slot) << path;
  }
  std::vector<std::string_view> visited;
  // iterate walks the entries in slot order, matching map.entries index by index.
  store().iterate([&](const EmbeddedAsset& e) { visited.push_back(e.path); });
  ASSERT_EQ(visited.size(), map.entries.size());
  for (std::size_t slot = 0; slot < visited.size(); ++slot) EXPECT_EQ(visited[slot], map.entries[slot].path);
}

TEST(AssetCatalogue, ScriptHashesOfEveryScriptInPathOrder) {
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : at::folder_files(SRC)) {
    if (!at::has_suffix(key, ".js")) continue;
    const auto served = at::with_origin(bytes, KORVANE_TEST_SERVICE_ORIGIN);
    expected.push_back(ap::csp_script_hash({reinterpret_cast<const char*>(served.data()), served.size()}));
  }
  // Even a page that does not exist gets the hash of every script, in the order folder_files
  // gives.
  for (const std::string_view page : {"/index.html", "/home.html", "/no-such-page.html"}) {
    std::vector<std::string> got;
    for (const auto& h : store().script_hashes(page)) {
      EXPECT_EQ(h.kind, korvane::shell::CspHashKind::Script);
      // 53 characters: "'sha256-" (8) + 44 Base64 characters for 32 bytes + the closing quote (1).
      EXPECT_EQ(h.value.size(), 53u);
      got.emplace_back(h.value);
    }
    EXPECT_EQ(got, expected) << page;
  }
}

TEST(AssetCatalogue, CompressedPicturesAreStoredAsSlightlyLargerStreams) {
  const AssetStore s = store();
  int seen = 0;
  for (const auto& [key, bytes] : at::folder_files(SRC)) {
    if (!at::has_suffix(key, ".jpg") && !at::has_suffix(key, ".avif")) continue;
    ++seen;
    const EmbeddedAsset* e = s.find(key);
    ASSERT_NE(e, nullptr) << key;
    // Pictures that are already compressed come out as a Brotli stream up to 16 bytes larger than
    // the file, yet get still returns the original bytes.
    EXPECT_GT(e->data.size(), bytes.size()) << key;
    EXPECT_LE(e->data.size(), bytes.size() + 16) << key;
    EXPECT_TRUE(s.get(key) == bytes) << key;
  }
  // The skip comes after the loop, so any pictures that are present are still checked.
  if (seen == 0) GTEST_SKIP() << "no JPEG or AVIF picture in src/ yet";
}

TEST(AssetCatalogue, TextFilesAreUtf8WithoutBomWithCrlfLineEnds) {
  for (const auto& [key, bytes] : at::folder_files(SRC)) {
    if (!is_text(key)) continue;
    // EF BB BF is the UTF-8 byte-order mark.
    ASSERT_FALSE(bytes.size() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        << key << " has a BOM";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        // Every LF must follow a CR; a file starting with LF fails because of i > 0.
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << key << ": bare LF at byte " << i;
      }
    }
  }
}

TEST(AssetContentTypes, ByExtension) {
  // The extension match ignores case (.JPEG). "/.js" with nothing before the dot and
  // "/styles.css/readme" with no extension in its last segment fall back to octet-stream, as does
  // ".bak", except for ".html.bak".
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/signup.html.bak", "text/html; charset=utf-8"},
      {"/auth.js", "text/javascript; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},
      {"/assets/rocket.gif", "image/gif"},
      {"/assets/firsttagbg.jpg", "image/jpeg"},
      {"/assets/photo.JPEG", "image/jpeg"},
      {"/assets/firsttagbg.avif", "image/avif"},
      {"/assets/javascript.svg", "image/svg+xml"},
      {"/font/Login/Header.otf", "font/otf"},
      {"/font/Login/paragraph.ttf", "font/ttf"},
      {"/data.json", "application/json"},
      {"/icon.png", "image/png"},
      {"/notes.bak", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/.js", "application/octet-stream"},
      {"/styles.css/readme", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(korvane::shell::content_type_for(path), type) << path;
}

TEST(AssetSchemeTextTest, APathTheCatalogueDoesNotHoldIsSaidByteForByte) {
  EXPECT_EQ(korvane::shell::not_in_catalogue_text("/missing.html"),
            "404 Not Found: /missing.html is not part of this application\n");
  // An empty path leaves two spaces between the colon and "is".
  EXPECT_EQ(korvane::shell::not_in_catalogue_text(""), "404 Not Found:  is not part of this application\n");
}
