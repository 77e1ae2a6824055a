// The CHD search: every key lands on a slot of its own under the lookup's arithmetic, written
// out here again from the definition rather than taken from the store.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "korvane/asset_packer/packing.h"
#include "korvane/shell/assets.h"
#include "siphash.h"

namespace ap = korvane::asset_packer;

namespace {

// The lookup, step by step: hash, g/f1/f2, pair, slot.
std::size_t slot_by_definition(const ap::PerfectHash& map, const std::string& key, std::size_t n) {
  // The 128-bit SipHash-1-3 uses k0 = 0 and k1 = the map's key, over the key's bytes.
  const auto h = korvane::shell::siphash::siphash13_128(0, map.key, key);
  // The high 32 bits of h1 choose the displacement pair. The low 32 bits of h1 and of h2 give f1
  // and f2.
  const std::uint32_t g = static_cast<std::uint32_t>(h.h1 >> 32);
  const std::uint32_t f1 = static_cast<std::uint32_t>(h.h1 & 0xffffffffu);
  const std::uint32_t f2 = static_cast<std::uint32_t>(h.h2 & 0xffffffffu);
  const auto [d1, d2] = map.displacements[g % map.displacements.size()];
  // The sum is reduced to 32 bits before taking it modulo n. For example, with d1=2, d2=3, f1=5,
  // f2=7 the sum is 3+10+7 = 20, and for n = 17 the slot is 20 % 17 = 3.
  const std::uint64_t wide = (std::uint64_t{d2} + std::uint64_t{f1} * d1 + f2) % (std::uint64_t{1} << 32);
  return static_cast<std::size_t>(wide % n);
}

std::vector<std::string> paths(std::size_t n) {
  std::vector<std::string> keys;
  // Each index gives a different key, so the key set never holds a duplicate.
  for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".png");
  return keys;
}

}  // namespace

TEST(PerfectHash, EveryKeyAtASlotOfItsOwn) {
  // The sizes range from a single key to 1000 and include the prime 17.
  for (const std::size_t n : {1u, 2u, 5u, 17u, 100u, 1000u}) {
    const auto keys = paths(n);
    const auto map = ap::build_perfect_hash(keys);
    ASSERT_TRUE(map) << map.error();
    // There is one displacement pair per five keys, rounded up: n=1 gives 1 pair, n=17 gives 4,
    // and n=1000 gives 200.
    EXPECT_EQ(map->displacements.size(), (n + 4) / 5) << n;
    ASSERT_EQ(map->slot_to_index.size(), n);
    std::set<std::size_t> used;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t slot = slot_by_definition(*map, keys[i], n);
      // slot_to_index maps a slot back to the key's position in the input, so a slot's entry must
      // be this key's index.
      EXPECT_EQ(map->slot_to_index[slot], i) << keys[i];
      // The store's own slot function must agree with the arithmetic written out above.
      EXPECT_EQ(korvane::shell::perfect_hash_slot(map->key, map->displacements, n, keys[i]), slot);
      used.insert(slot);
    }
    // Every slot is below n, so n distinct slots for n keys means each slot holds exactly one key.
    EXPECT_EQ(used.size(), n);
  }
}

TEST(PerfectHash, SameKeysSameTable) {
  const auto keys = paths(17);
  const auto a = ap::build_perfect_hash(keys);
  const auto b = ap::build_perfect_hash(keys);
  ASSERT_TRUE(a && b);
  // Two searches over the same keys give the same seed key, pairs and slot table. The search
  // therefore depends only on its input.
  EXPECT_EQ(a->key, b->key);
  EXPECT_EQ(a->displacements, b->displacements);
  EXPECT_EQ(a->slot_to_index, b->slot_to_index);
}

TEST(PerfectHash, EmptyKeySetGivesAnEmptyMap) {
  // With no keys, the search succeeds and gives empty tables instead of an error.
  const auto map = ap::build_perfect_hash(std::vector<std::string>{});
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->displacements.empty());
  EXPECT_TRUE(map->slot_to_index.empty());
}

TEST(PerfectHash, FailsWithAClearMessage) {
  // A repeated key is reported by its text, even when it is not adjacent to its first occurrence.
  const std::vector<std::string> twice = {"/a.html", "/b.html", "/a.html"};
  const auto dup = ap::build_perfect_hash(twice);
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("duplicate key \"/a.html\""), std::string::npos) << dup.error();

  ap::HashSearch no_tries;
  // With zero attempts allowed, the search gives up at once, and the error names the key count.
  no_tries.max_attempts = 0;
  const auto none = ap::build_perfect_hash(paths(17), no_tries);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("no perfect hash found for 17 keys"), std::string::npos) << none.error();
}
