// Every fuzz target's inputs replayed through its own entry point (fuzz_<name>.cpp), built with
// the build's compiler and flags: the seeds kept beside it, and what the fuzzer of this build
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

#include "fuzz_targets.h"

// Each target's LLVMFuzzerTestOneInput, renamed for this program (tests/fuzz/CMakeLists.txt).
#define KORVANE_DECLARE_ENTRY(name) \
  extern "C" int korvane_fuzz_##name(const std::uint8_t* data, std::size_t size);
KORVANE_FUZZ_TARGETS(KORVANE_DECLARE_ENTRY)
#undef KORVANE_DECLARE_ENTRY

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*entry)(const std::uint8_t* data, std::size_t size);
};

#define KORVANE_TARGET_ROW(name) Target{#name, korvane_fuzz_##name},
const Target TARGETS[] = {KORVANE_FUZZ_TARGETS(KORVANE_TARGET_ROW)};
#undef KORVANE_TARGET_ROW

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
void replay(const Target& target, const fs::path& file) {
  std::fprintf(stderr, "replaying %s\n", file.c_str());
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << file;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto buffer = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buffer.get());
  EXPECT_EQ(target.entry(buffer.get(), bytes.size()), 0) << file;
}

class FuzzReplayTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplayTest, EverySeedKeepsTheInvariants) {
  const fs::path dir = fs::path(KORVANE_FUZZ_SEEDS_DIR) / GetParam().name;
  const auto seeds = inputs_in(dir);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << dir;
  for (const fs::path& seed : seeds) replay(GetParam(), seed);
}

TEST_P(FuzzReplayTest, EveryInputTheFuzzerFoundKeepsTheInvariants) {
  std::size_t replayed = 0;
  for (const char* dir : {KORVANE_FUZZ_CORPUS_DIR, KORVANE_FUZZ_FOUND_DIR}) {
    for (const fs::path& input : inputs_in(fs::path(dir) / GetParam().name)) {
      replay(GetParam(), input);
      ++replayed;
    }
  }
  if (replayed == 0) GTEST_SKIP() << "the fuzzer of this build has found no inputs yet";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
