// Search for a CHD perfect hash: hash every key, group the keys by their displacement pair,
// and place the largest groups first, each with the first (d1, d2) that lands all its keys on
// free slots.
#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "korvane/asset_packer/packing.h"
#include "siphash_chd.h"

namespace korvane::asset_packer {

namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// One attempt with a fixed hash key; false when some group finds no displacement.
bool try_key(const std::vector<shell::chd::KeyHashes>& hashes, std::size_t pairs, PerfectHash& out) {
  const std::size_t n = hashes.size();
  std::vector<std::vector<std::size_t>> groups(pairs);
  for (std::size_t i = 0; i < n; ++i) groups[hashes[i].g % pairs].push_back(i);
  std::vector<std::size_t> order(pairs);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return groups[a].size() > groups[b].size(); });

  constexpr std::size_t FREE = static_cast<std::size_t>(-1);
  out.displacements.assign(pairs, {0, 0});
  out.slot_to_index.assign(n, FREE);
  // try_mark[slot] == generation: taken by the group being tried right now
  std::vector<std::uint64_t> try_mark(n, 0);
  std::uint64_t generation = 0;
  std::vector<std::size_t> slots;

  for (std::size_t g : order) {
    const std::vector<std::size_t>& group = groups[g];
    if (group.empty()) break;  // sorted: the rest are empty too
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        slots.clear();
        bool fits = true;
        for (std::size_t index : group) {
          const std::size_t slot = shell::chd::displaced_slot(hashes[index], {d1, d2}, n);
          if (out.slot_to_index[slot] != FREE || try_mark[slot] == generation) {
            fits = false;
            break;
          }
          try_mark[slot] = generation;
          slots.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < group.size(); ++k) out.slot_to_index[slots[k]] = group[k];
        out.displacements[g] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

Outcome<PerfectHash> build_perfect_hash(std::span<const std::string> keys, const HashSearch& search) {
  PerfectHash result;
  if (keys.empty()) return result;  // an empty map: no pairs, no entries
  {
    std::unordered_set<std::string_view> seen;
    for (const std::string& key : keys) {
      if (!seen.insert(key).second)
        return std::unexpected("duplicate key \"" + key + "\": no perfect hash exists");
    }
  }
  const std::size_t per_pair = std::max<std::size_t>(search.keys_per_pair, 1);
  const std::size_t pairs = (keys.size() + per_pair - 1) / per_pair;
  std::uint64_t state = search.seed;
  std::vector<shell::chd::KeyHashes> hashes(keys.size());
  for (std::size_t attempt = 0; attempt < search.max_attempts; ++attempt) {
    result.key = splitmix64(state);
    for (std::size_t i = 0; i < keys.size(); ++i) hashes[i] = shell::chd::key_hashes(result.key, keys[i]);
    if (try_key(hashes, pairs, result)) return result;
  }
  return std::unexpected("no perfect hash found for " + std::to_string(keys.size()) + " keys with " +
                         std::to_string(pairs) + " displacement pairs after trying " +
                         std::to_string(search.max_attempts) + " hash keys");
}

}  // namespace korvane::asset_packer
