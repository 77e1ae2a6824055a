// Slot arithmetic of the catalogue's CHD perfect-hash maps, shared by the packer (which searches
// a key and displacements) and the store (which looks paths up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "siphash.h"

namespace korvane::shell::chd {

using Displacement = std::pair<std::uint32_t, std::uint32_t>;

// The three 32-bit values one hash of a key yields.
struct KeyHashes {
  std::uint32_t g;   // picks the displacement pair
  std::uint32_t f1;  // multiplied by d1
  std::uint32_t f2;  // added to the product
};

inline KeyHashes key_hashes(std::uint64_t key, std::string_view bytes) {
  const siphash::Hash128 h = siphash::siphash13_128(0, key, bytes);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

// (d2 + f1 * d1 + f2) mod 2^32, then mod n. n must be non-zero.
constexpr std::size_t displaced_slot(const KeyHashes& h, Displacement d, std::size_t n) {
  const std::uint32_t mixed = d.second + h.f1 * d.first + h.f2;
  return mixed % n;
}

// The slot of `bytes` in a map with `n` entries; n and the displacement list must be non-empty.
inline std::size_t slot_of(std::uint64_t key, std::span<const Displacement> disps, std::size_t n,
                           std::string_view bytes) {
  const KeyHashes h = key_hashes(key, bytes);
  return displaced_slot(h, disps[h.g % disps.size()], n);
}

}  // namespace korvane::shell::chd
