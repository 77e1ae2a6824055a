// The packer's failure paths and the store's behaviour on catalogues built in memory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "korvane/asset_packer/packing.h"
#include "korvane/shell/assets.h"
#include "temp_dir.h"
#include "test_support.h"

namespace ap = korvane::asset_packer;
namespace fs = std::filesystem;
using korvane::shell::AssetStore;
using korvane::test::TempDir;

namespace {

// The result of one run of the packer program. A status of -1 means either popen failed or the
// process did not end with a normal exit, for example when a signal killed it. Because of that, a
// test expecting 0 or 1 fails instead of mistaking a crash for a result.
struct PackerRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

PackerRun run_packer(const fs::path& source, const fs::path& output) {
  // Each path is wrapped in single quotes so that a temporary folder with spaces reaches the
  // program as one argument. The trailing 2>&1 sends the program's error stream into the same
  // pipe, so its error messages show up in output.
  const std::string cmd = std::string("'") + KORVANE_TEST_PACKER + "' --source '" + source.string() +
                          "' --output '" + output.string() + "' --quality 1 2>&1";
  PackerRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[512];
  // The loop reads until fread returns 0. It appends exactly n bytes each time, so a last chunk
  // shorter than 512 bytes is kept whole.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
  const int status = ::pclose(pipe);
  // pclose gives the raw wait status, and only a normal exit is turned into its exit code.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Keys and text are taken as given, in the given order. Each text's bytes are copied into the
// file's content unchanged, including any CRLF.
std::vector<ap::InputFile> inputs(std::initializer_list<std::pair<const char*, std::string>> files) {
  std::vector<ap::InputFile> out;
  for (const auto& [key, text] : files) out.push_back({key, {text.begin(), text.end()}});
  return out;
}

}  // namespace

TEST(AssetPacker, UnreadableFileFailsTheBuildNamingTheFile) {
  TempDir src, out;
  src.write("index.html", "<p>hi</p>\r\n");
  // The link's target does not exist. The folder therefore lists an entry that cannot be read,
  // which is the failure this test needs.
  fs::create_symlink(src.path() / "gone.png", src.path() / "assets-broken.png");  // points nowhere
  const PackerRun run = run_packer(src.path(), out.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(
      run.output.find("asset packer: error: cannot read " + (src.path() / "assets-broken.png").string()),
      std::string::npos)
      << run.output;
  // A failed build must leave no generated source behind in the output folder.
  EXPECT_FALSE(fs::exists(out.path() / "catalogue.cpp"));
}

TEST(AssetPacker, MissingFolderAndBadArgumentsFail) {
  TempDir out;
  const PackerRun missing = run_packer(out.path() / "no-such-folder", out.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;

  // --source is given with no value. The ordering 2>&1 >/dev/null sends the error stream to the
  // test's own output and discards normal output, and std::system returns nonzero for a nonzero
  // exit.
  const std::string cmd = std::string("'") + KORVANE_TEST_PACKER + "' --source 2>&1 >/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

TEST(AssetPacker, WritesSourcesForAFolder) {
  TempDir src, out;
  src.write("index.html", "<a href=\"https://quillmere.example/x\">x</a>\r\n");
  src.write("deep/er/a.js", "1;\r\n");
  const PackerRun run = run_packer(src.path(), out.path());
  ASSERT_EQ(run.status, 0) << run.output;
  // The count covers the top-level page and the file two folders deep, so nested folders are
  // walked.
  EXPECT_NE(run.output.find("2 files"), std::string::npos) << run.output;
  for (const char* f : {"catalogue.cpp", "catalogue.bin", "include/korvane/generated/catalogue.h"}) {
    EXPECT_TRUE(fs::exists(out.path() / f)) << f;
  }
}

TEST(AssetPacker, ReadsAFolderIntoSortedKeys) {
  TempDir src;
  src.write("b.css", "b");
  src.write("a/z.js", "z");
  src.write("a/b/c.txt", "c");
  const auto files = ap::read_folder(src.path());
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // A key is "/" plus the path relative to the root, with forward slashes, and keys are in byte
  // order. "/a/b/c.txt" comes before "/a/z.js" because 'b' < 'z', and both come before "/b.css".
  EXPECT_EQ(keys, (std::vector<std::string>{"/a/b/c.txt", "/a/z.js", "/b.css"}));
  EXPECT_FALSE(ap::read_file(src.path() / "a"));  // a folder is not a file
}

TEST(AssetPacker, InMemoryCatalogueServesWhatWasPacked) {
  ap::PackOptions options;
  options.origin = "http://127.0.0.1:9999";
  auto packed =
      ap::pack(inputs({{"/index.html", "<a href=\"https://quillmere.example/\">\r\n"},
                       {"/auth.js", "const B = 'https://quillmere.example/api/auth';\r\n"},
                       {"/main.js", "greet();\r\n"},
                       {"/assets/x.gif", std::string("GIF89a\0\x01https://quillmere.example", 33)}}),
               options);
  ASSERT_TRUE(packed) << packed.error();
  const ap::InMemoryCatalogue catalogue(std::move(*packed));
  const AssetStore s(catalogue.assets());
  const auto page = s.get("/index.html");
  ASSERT_TRUE(page);
  // The page's origin literal is replaced by options.origin, while its CRLF line ending is served
  // as it was packed.
  EXPECT_EQ(std::string(page->begin(), page->end()), "<a href=\"http://127.0.0.1:9999/\">\r\n");
  const auto gif = s.get("/assets/x.gif");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->size(), 33u);  // binary: untouched
  const auto hashes = s.script_hashes("/index.html");
  // The page has no script tags, yet it gets one hash per packed script, ordered by key:
  // "/auth.js" before "/main.js".
  ASSERT_EQ(hashes.size(), 2u);  // auth.js, then main.js
  // The expected hash is taken over the script's text with the origin rewritten and CRLF written
  // as LF.
  EXPECT_EQ(hashes[0].value, ap::csp_script_hash("const B = 'http://127.0.0.1:9999/api/auth';\n"));
  EXPECT_EQ(hashes[1].value, ap::csp_script_hash("greet();\n"));
}

TEST(AssetStoreEdges, EmptyCatalogueAndDamagedStreamsGiveNothing) {
  // A default-constructed catalogue has no assets: every lookup misses, and iteration visits
  // nothing.
  const AssetStore empty(korvane::shell::EmbeddedAssets{});
  EXPECT_FALSE(empty.get("/index.html").has_value());
  EXPECT_TRUE(empty.script_hashes("/index.html").empty());
  int visits = 0;
  empty.iterate([&](const korvane::shell::EmbeddedAsset&) { ++visits; });
  EXPECT_EQ(visits, 0);

  // 5000 identical bytes still compress to a stream long enough that cutting it in half leaves a
  // real, truncated stream.
  const std::string text(5000, 'k');
  auto packed = ap::pack(inputs({{"/a.txt", text}, {"/b.txt", "b"}}));
  ASSERT_TRUE(packed);
  for (auto& asset : packed->slots) {
    // Only the stored compressed bytes change; the keys and the slot table stay as packed.
    if (asset.key == "/a.txt") asset.stored.resize(asset.stored.size() / 2);  // truncated stream
    if (asset.key == "/b.txt") asset.stored.push_back(0x00);                  // junk after the stream
  }
  const ap::InMemoryCatalogue damaged(std::move(*packed));
  const AssetStore s(damaged.assets());
  // Lookup by key still succeeds, because only decompression sees the damage. get therefore
  // reports nothing rather than partial or padded bytes.
  EXPECT_NE(s.find("/a.txt"), nullptr);
  EXPECT_FALSE(s.get("/a.txt").has_value());
  EXPECT_FALSE(s.get("/b.txt").has_value());
}

TEST(AssetStoreEdges, LargeFileDecompressesWhole) {
  // Grows the output buffer several times: highly compressible and larger than the first guess.
  std::string big;
  // This builds 200000 bytes repeating "abcdefg", which is a period of 7.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 7);
  auto packed = ap::pack(inputs({{"/big.txt", big}}));
  ASSERT_TRUE(packed);
  const ap::InMemoryCatalogue catalogue(std::move(*packed));
  const auto got = AssetStore(catalogue.assets()).get("/big.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), big);
}

TEST(AssetPacker, CacheGivesTheSameStreamsAndIgnoresADamagedEntry) {
  TempDir cache;
  ap::PackOptions options;
  options.cache_dir = cache.path();
  const auto files = inputs({{"/a.css", std::string(3000, 'a') + "b"}, {"/b.js", "console.log(1);\r\n"}});
  const auto first = ap::pack(files, options);
  ASSERT_TRUE(first) << first.error();
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(cache.path())) entries.push_back(e.path());
  // The cache holds one entry per packed input file, here 2.
  ASSERT_EQ(entries.size(), 2u);

  // Damage one stream: it must be recompressed, not served.
  std::ofstream(entries[0], std::ios::binary | std::ios::trunc) << "not brotli";
  const auto second = ap::pack(files, options);
  ASSERT_TRUE(second);
  for (std::size_t slot = 0; slot < first->slots.size(); ++slot) {
    // Slots are compared by index. The same inputs in the same order give the same slot layout, so
    // equal streams mean the damaged entry was rebuilt rather than read.
    EXPECT_EQ(second->slots[slot].stored, first->slots[slot].stored) << first->slots[slot].key;
  }
  // A file that is gone takes its stream out of the cache.
  const auto third = ap::pack(inputs({{"/b.js", "console.log(1);\r\n"}}), options);
  ASSERT_TRUE(third);
  // After packing only "/b.js", the entry for "/a.css" has been removed, leaving exactly one.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.path()), fs::directory_iterator()), 1);
}
