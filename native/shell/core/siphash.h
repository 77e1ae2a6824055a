// SipHash-c-d with 64-bit and 128-bit output, keyed with (k0, k1).
// Header-only and constexpr so that the build-time packer and the run-time store share one
// definition of the hash without linking each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::shell::siphash {

struct Hash128 {
  std::uint64_t h1 = 0;  // first half of the output (bytes 0..7, little endian)
  std::uint64_t h2 = 0;  // second half (bytes 8..15)
  bool operator==(const Hash128&) const = default;
};

namespace detail {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  template <int C>
  constexpr void compress(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  }

  template <int D>
  constexpr std::uint64_t finish_half() {
    for (int i = 0; i < D; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

constexpr std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x |= std::uint64_t{p[i]} << (8 * i);
  return x;
}

template <int C>
constexpr State absorb(std::uint64_t k0, std::uint64_t k1, bool wide, std::span<const unsigned char> m) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const std::size_t full = m.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.compress<C>(load_le(m.data() + i, 8));
  const std::uint64_t last =
      (std::uint64_t{m.size() & 0xff} << 56) | load_le(m.data() + full, m.size() - full);
  s.compress<C>(last);
  return s;
}

inline std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace detail

template <int C, int D>
constexpr std::uint64_t hash64(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> m) {
  detail::State s = detail::absorb<C>(k0, k1, false, m);
  s.v2 ^= 0xff;
  return s.finish_half<D>();
}

template <int C, int D>
constexpr Hash128 hash128(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> m) {
  detail::State s = detail::absorb<C>(k0, k1, true, m);
  s.v2 ^= 0xee;
  Hash128 out;
  out.h1 = s.finish_half<D>();
  s.v1 ^= 0xdd;
  out.h2 = s.finish_half<D>();
  return out;
}

// SipHash-1-3, 128-bit output: the hash of the asset catalogue's perfect-hash maps.
inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return hash128<1, 3>(k0, k1, detail::bytes_of(bytes));
}

}  // namespace korvane::shell::siphash
