// SipHash against published vectors: the reference's 2-4 tables (key 00..0f, message 00..len-1)
// and the paper's example pin down the shared core; the 1-3 values come from two independent
// implementations (OpenSSL's SIPHASH MAC with c-rounds 1 / d-rounds 3, and the interpreter's
// string hash with a zero secret), so the round counts are checked too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "siphash.h"

namespace sip = korvane::shell::siphash;

namespace {

std::vector<unsigned char> counting(std::size_t n) {
  std::vector<unsigned char> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i);
  return m;
}

constexpr std::uint64_t K0 = 0x0706050403020100ULL;  // key bytes 00..07, little endian
constexpr std::uint64_t K1 = 0x0f0e0d0c0b0a0908ULL;  // key bytes 08..0f

// The output as the reference prints it: each 64-bit half as little-endian bytes.
std::string hex_le(std::uint64_t v) {
  std::string out;
  char b[3];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>((v >> (8 * i)) & 0xff));
    out += b;
  }
  return out;
}

struct Vector {
  std::size_t length;
  const char* bytes;  // hex, as in the reference tables
};

}  // namespace

TEST(SipHash, Reference24Vectors64) {
  const Vector vectors[] = {
      {0, "310e0edd47db6f72"},  {1, "fd67dc93c539f874"},  {7, "37d1018bf50002ab"},  {8, "6224939a79f5f593"},
      {15, "e545be4961ca29a1"}, {16, "db9bc2577fcc2a3f"}, {63, "724506eb4c328a95"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(hex_le(sip::hash64<2, 4>(K0, K1, counting(v.length))), v.bytes) << v.length << " bytes";
  }
}

TEST(SipHash, PaperExample) { EXPECT_EQ((sip::hash64<2, 4>(K0, K1, counting(15))), 0xa129ca6149be45e5ULL); }

TEST(SipHash, Reference24Vectors128) {
  const Vector vectors[] = {
      {0, "a3817f04ba25a8e66df67214c7550293"},  {1, "da87c1d86b99af44347659119b22fc45"},
      {7, "a1f1ebbed8dbc153c0b84aa61ff08239"},  {8, "3b62a9ba6258f5610f83e264f31497b4"},
      {15, "5493e99933b0a8117e08ec0f97cfc3d9"}, {16, "6ee2a4ca67b054bbfd3315bf85230577"},
      {63, "5150d1772f50834a503e069a973fbd7c"},
  };
  for (const Vector& v : vectors) {
    const sip::Hash128 h = sip::hash128<2, 4>(K0, K1, counting(v.length));
    EXPECT_EQ(hex_le(h.h1) + hex_le(h.h2), v.bytes) << v.length << " bytes";
  }
}

TEST(SipHash, OneThreeVectors64And128) {
  struct Both {
    std::size_t length;
    const char* out64;
    const char* out128;
  };
  const Both vectors[] = {
      {0, "dcc40f055801acab", "e77ebcb22788a5befd62db6add303001"},
      {1, "93ca577df39bf4c9", "fc6f370460d3eda85e0573cc2b2ff063"},
      {7, "4011b19b987d92d3", "1084b923f2aae0c3a62f2ec80848ab77"},
      {8, "8e9a298d11959036", "aa12fee1d5e3dab4724f16ab35f9c799"},
      {15, "5699512a6dd820d3", "c17e5505b2bd526c2921cdec1e7e0109"},
      {16, "668b907d1add4fcc", "d0a8d95715518eebb513b0f83d9e1793"},
      {63, "a8b3bbb76290199d", "4c5800e34efe426f079f6b0aa75260ad"},
  };
  for (const Both& v : vectors) {
    const auto m = counting(v.length);
    EXPECT_EQ(hex_le(sip::hash64<1, 3>(K0, K1, m)), v.out64) << v.length << " bytes";
    const sip::Hash128 h = sip::hash128<1, 3>(K0, K1, m);
    EXPECT_EQ(hex_le(h.h1) + hex_le(h.h2), v.out128) << v.length << " bytes";
  }
}

TEST(SipHash, OneThreeOnAPathAsTheCatalogueHashesIt) {
  // 64-bit SipHash-1-3 with key 0 of the text itself (no length prefix, no terminator).
  const std::string text = "/index.html";
  const std::span<const unsigned char> m{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
  EXPECT_EQ((sip::hash64<1, 3>(0, 0, m)), 0x400c586a6e2df20aULL);
  // The catalogue's form: 128-bit output, k0 = 0, k1 = the map's key (here 0x0123456789abcdef).
  const sip::Hash128 h = sip::siphash13_128(0, 0x0123456789abcdefULL, text);
  EXPECT_EQ(hex_le(h.h1) + hex_le(h.h2), "6f64ce39a2ec0b1fb664c9ddd8a7d150");
  const sip::Hash128 zero = sip::siphash13_128(0, 0, text);
  EXPECT_EQ(hex_le(zero.h1) + hex_le(zero.h2), "a20eb21ae7b3abec1a2150bb65760479");
}
