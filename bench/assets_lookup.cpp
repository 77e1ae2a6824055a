// The asset store: lookup cost (flat in the number of files) and get with Brotli decompression
// for a small page and for the largest file of the catalogue.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/asset_packer/packing.h"
#include "korvane/generated/catalogue.h"
#include "korvane/shell/assets.h"

namespace {

namespace ap = korvane::asset_packer;
using korvane::shell::AssetStore;
using korvane::shell::EmbeddedAsset;

// The store is built once, on first call, and shared by every benchmark, so its construction never
// falls inside a timed loop.
const AssetStore& real_store() {
  static const AssetStore store(korvane::generated::embedded_assets());
  return store;
}

// BM_FindRealCatalogue cycles through these paths, so every timed lookup hits a present entry.
std::vector<std::string> real_paths() {
  std::vector<std::string> paths;
  real_store().iterate([&](const EmbeddedAsset& e) { paths.emplace_back(e.path); });
  return paths;
}

// A synthetic catalogue of n small files, packed by the packer's own code.
struct Synthetic {
  std::unique_ptr<ap::InMemoryCatalogue> catalogue;
  std::unique_ptr<AssetStore> store;
  std::vector<std::string> paths;
};

// One store is built per n and kept in the map for the rest of the process, so repeated runs with
// the same argument reuse it; a null store marks a fresh map entry.
const Synthetic& synthetic(std::size_t n) {
  static std::map<std::size_t, Synthetic> cache;
  Synthetic& s = cache[n];
  if (!s.store) {
    std::vector<ap::InputFile> files;
    for (std::size_t i = 0; i < n; ++i) {
      // Numbers start at 100000 so every key has six digits; n = 16 gives picture-100000.png to
      // picture-100015.png. Each file's content is its own path.
      const std::string key = "/assets/picture-" + std::to_string(100000 + i) + ".png";
      files.push_back({key, {key.begin(), key.end()}});
      s.paths.push_back(key);
    }
    ap::PackOptions options;
    options.quality = 1;
    auto packed = ap::pack(std::move(files), options);
    if (!packed) throw std::runtime_error(packed.error());
    // The catalogue sits in the same entry as the store built from its assets(); members are
    // destroyed in reverse order, so the store goes before the catalogue.
    s.catalogue = std::make_unique<ap::InMemoryCatalogue>(std::move(*packed));
    s.store = std::make_unique<AssetStore>(s.catalogue->assets());
  }
  return s;
}

void BM_FindSynthetic(benchmark::State& state) {
  const Synthetic& s = synthetic(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.store->find(s.paths[i]));
    // The index wraps, so lookups rotate over all n paths: with n = 16, i runs 0 to 15 and back to
    // 0.
    i = (i + 1) % s.paths.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindSynthetic)->Arg(16)->Arg(256)->Arg(4096);

void BM_FindSyntheticAbsent(benchmark::State& state) {
  const Synthetic& s = synthetic(static_cast<std::size_t>(state.range(0)));
  // The number 099999 is below the first generated key, so each lookup measures a miss.
  const std::string absent = "/assets/picture-099999.png";
  for (auto _ : state) benchmark::DoNotOptimize(s.store->find(absent));
}
BENCHMARK(BM_FindSyntheticAbsent)->Arg(16)->Arg(256)->Arg(4096);

void BM_FindRealCatalogue(benchmark::State& state) {
  const std::vector<std::string> paths = real_paths();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(real_store().find(paths[i]));
    i = (i + 1) % paths.size();
  }
  state.SetLabel(std::to_string(paths.size()) + " files");
}
BENCHMARK(BM_FindRealCatalogue);

// The path is looked up once before timing, so a missing file skips the benchmark instead of
// failing inside the loop.
void get_benchmark(benchmark::State& state, const std::string& path) {
  const EmbeddedAsset* entry = real_store().find(path);
  if (entry == nullptr) {
    state.SkipWithError((path + " is not in the catalogue").c_str());
    return;
  }
  std::size_t plain = 0;
  for (auto _ : state) {
    auto bytes = real_store().get(path);
    plain = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  // The rate counts decompressed bytes: 1000 iterations of a 20000-byte page report 20000000
  // bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain));
  state.SetLabel(path + ": " + std::to_string(entry->data.size()) + " stored, " + std::to_string(plain) +
                 " plain");
}

void BM_GetSmallPage(benchmark::State& state) { get_benchmark(state, "/home.html"); }
BENCHMARK(BM_GetSmallPage);

void BM_GetStartPage(benchmark::State& state) { get_benchmark(state, "/index.html"); }
BENCHMARK(BM_GetStartPage);

void BM_GetLargestFile(benchmark::State& state) {
  std::string largest;
  std::size_t size = 0;
  real_store().iterate([&](const EmbeddedAsset& e) {
    // The strict comparison keeps the first of equally large files, judged by stored, not plain,
    // size.
    if (e.data.size() > size) size = e.data.size(), largest = std::string(e.path);
  });
  get_benchmark(state, largest);
}
BENCHMARK(BM_GetLargestFile)->Unit(benchmark::kMicrosecond);

}  // namespace
