// The asset packer's library: turns a folder of front-end files into the embedded catalogue
// (Brotli streams at the slots of a CHD perfect hash, plus the scripts' CSP hashes) and writes
// it as C++ sources. The packer executable, the tests and the benchmarks share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/shell/assets.h"

namespace korvane::asset_packer {

// Every failure of the packer is a message meant for the person running the build.
template <class T>
using Outcome = std::expected<T, std::string>;

// ---- perfect hash --------------------------------------------------------------------------

struct HashSearch {
  std::size_t keys_per_pair = 5;             // average bucket size: 17 paths get 4 displacement pairs
  std::size_t max_attempts = 1000;           // hash keys to try before giving up
  std::uint64_t seed = 0x6b6f7276616e65ULL;  // the search is deterministic: same paths, same table
};

struct PerfectHash {
  std::uint64_t key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> slot_to_index;  // slot_to_index[slot] = index of the key stored there
};

// Chooses a hash key and displacement pairs that send every key to a slot of its own.
Outcome<PerfectHash> build_perfect_hash(std::span<const std::string> keys, const HashSearch& search = {});

// ---- digests -----------------------------------------------------------------------------

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
std::string base64(std::span<const std::uint8_t> bytes);  // standard alphabet, padded
// "'sha256-<base64>'" of the script's text with every CRLF turned into LF.
std::string csp_script_hash(std::string_view script);

// ---- files -------------------------------------------------------------------------------

struct InputFile {
  std::string key;                  // "/font/Login/Header.otf"
  std::vector<std::uint8_t> bytes;  // as read from the folder
};

// Every file under `root`, keyed by its path with a leading "/", in key order.
Outcome<std::vector<InputFile>> read_folder(const std::filesystem::path& root);
Outcome<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file);

// Files whose text may name the service's origin (pages, scripts, style sheets ...).
bool is_text_asset(std::string_view key);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// ---- packing -----------------------------------------------------------------------------

// The origin that the front-end's files are written against: the build's KORVANE_SOURCE_ORIGIN,
// also the default of its KORVANE_SERVICE_ORIGIN (a compile definition of korvane_asset_packing).
inline constexpr std::string_view SOURCE_ORIGIN = KORVANE_SOURCE_ORIGIN;

struct PackOptions {
  std::string origin{SOURCE_ORIGIN};  // replaces SOURCE_ORIGIN in text files
  int quality = 11;                   // Brotli quality, 0..11
  HashSearch search{};
  unsigned threads = 4;  // compression runs in parallel
  // When set, Brotli streams are kept here by content and reused on the next run (each one is
  // checked by decompressing it); streams no file needs any more are removed.
  std::filesystem::path cache_dir;
};

struct PackedAsset {
  std::string key;
  std::vector<std::uint8_t> stored;  // one complete Brotli stream
  std::size_t plain_size = 0;
};

struct Catalogue {
  PerfectHash map;
  std::vector<PackedAsset> slots;          // slots[i] is the entry at slot i
  std::vector<std::string> script_hashes;  // global CSP hashes, scripts in key order
  std::string origin;
};

Outcome<Catalogue> pack(std::vector<InputFile> files, const PackOptions& options = {});

Outcome<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes, int quality,
                                                   std::string_view key);

// A packed catalogue held in memory, viewed as the shell's catalogue value (for tests and
// benchmarks; the program links the generated sources instead). Neither copied nor moved: the
// view points into it.
class InMemoryCatalogue {
 public:
  explicit InMemoryCatalogue(Catalogue catalogue);
  InMemoryCatalogue(const InMemoryCatalogue&) = delete;
  InMemoryCatalogue& operator=(const InMemoryCatalogue&) = delete;

  shell::EmbeddedAssets assets() const;
  const Catalogue& catalogue() const { return catalogue_; }

 private:
  Catalogue catalogue_;
  std::vector<shell::EmbeddedAsset> entries_;
  std::vector<shell::CspHash> hashes_;
};

// ---- generated sources -------------------------------------------------------------------

struct EmitOptions {
  std::filesystem::path output_dir;  // gets <stem>.cpp, <stem>.bin, include/<header>
  std::string stem = "catalogue";
  std::string header = "korvane/generated/catalogue.h";
  std::string cpp_namespace = "korvane::generated";
  std::string blob_symbol = "korvane_catalogue_blob";
};

Outcome<void> write_sources(const Catalogue& catalogue, const EmitOptions& options);

}  // namespace korvane::asset_packer
