// The fuzz target's inputs replayed through its own entry point (fuzz_callback_request.cpp), built
// with the build's compiler and flags: the seeds kept beside it, and what the fuzzer of this build
// found (its corpus and the inputs it saved as crashes). An input that breaks an invariant aborts,
// as under the fuzzer, and in the sanitizer build a memory or undefined-behaviour fault ends the
// run; each input's name goes to the standard error stream first, so the last one names the culprit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files of a folder, by name; none when there is no such folder.
std::vector<fs::path> inputs_in(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Feeds one file to the fuzz target as libFuzzer does: in a buffer of exactly its size, so the
// address sanitizer sees a read past its end.
void replay(const fs::path& file) {
  std::fprintf(stderr, "replaying %s\n", file.c_str());
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << file;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto buffer = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer.get());
  EXPECT_EQ(LLVMFuzzerTestOneInput(buffer.get(), bytes.size()), 0) << file;
}

TEST(FuzzReplayTest, EverySeedKeepsTheInvariants) {
  const auto seeds = inputs_in(KORVANE_FUZZ_SEEDS_DIR);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << KORVANE_FUZZ_SEEDS_DIR;
  for (const fs::path& seed : seeds) replay(seed);
}

TEST(FuzzReplayTest, EveryInputTheFuzzerFoundKeepsTheInvariants) {
  std::size_t replayed = 0;
  for (const char* dir : {KORVANE_FUZZ_CORPUS_DIR, KORVANE_FUZZ_FOUND_DIR}) {
    for (const fs::path& input : inputs_in(dir)) {
      replay(input);
      ++replayed;
    }
  }
  if (replayed == 0) GTEST_SKIP() << "the fuzzer of this build has found no inputs yet";
}

}  // namespace
