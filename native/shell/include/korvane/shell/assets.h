// The embedded asset catalogue and the store the shell serves pages from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::shell {

// One file: its path key ("/index.html") and one complete Brotli stream of its bytes.
struct EmbeddedAsset {
  std::string_view path;
  std::span<const std::uint8_t> data;
};

enum class CspHashKind { Script };
struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string_view value;  // "'sha256-<base64>'"
};

struct PageHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

// CHD perfect-hash map keyed by SipHash-1-3 (128-bit output, k0 = 0, k1 = key).
template <class Entry>
struct PerfectHashMap {
  std::uint64_t key = 0;
  std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::span<const Entry> entries;  // each at the slot its key hashes to
};

// The catalogue value (EMBEDDED_ASSETS): asset map, global script hashes, per-page hashes.
struct EmbeddedAssets {
  PerfectHashMap<EmbeddedAsset> assets;
  std::span<const CspHash> global_hashes;
  PerfectHashMap<PageHashes> page_hashes;
};

// Slot of `bytes` in a map with `key`, `disps` and `n` entries (the lookup of the catalogue);
// 0 for an empty map, which has no slot: check the entry count first.
std::size_t perfect_hash_slot(std::uint64_t key,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> disps, std::size_t n,
                              std::string_view bytes);

class AssetStore {
 public:
  explicit AssetStore(EmbeddedAssets catalogue) : catalogue_(catalogue) {}
  // The file's bytes, decompressed; nothing for a path that is not in the catalogue.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  // The stored entry (still compressed), or null.
  const EmbeddedAsset* find(std::string_view path) const;
  // Every entry in slot order.
  void iterate(const std::function<void(const EmbeddedAsset&)>& visit) const;
  // Global hashes followed by the page's own.
  std::vector<CspHash> script_hashes(std::string_view page) const;

 private:
  EmbeddedAssets catalogue_;
};

// MIME type for a catalogue path by its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

// The text of the application's scheme for a path that the catalogue does not hold:
// "404 Not Found: {path} is not part of this application" and a line feed.
std::string not_in_catalogue_text(std::string_view path);

}  // namespace korvane::shell
