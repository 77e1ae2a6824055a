// SHA-256 (FIPS 180-4 examples), Base64 (RFC 4648 section 10) and the CSP hash framing.
#include <gtest/gtest.h>

#include <string>

#include "korvane/asset_packer/packing.h"

namespace ap = korvane::asset_packer;

namespace {

// Views the string's characters as bytes without copying; the span is valid only while s's storage
// is.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Two lowercase digits per byte, high nibble first; for example 0xba becomes "ba".
std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char D[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t c : b) out += D[c >> 4], out += D[c & 15];
  return out;
}

}  // namespace

TEST(Sha256, StandardExamples) {
  // The standard long message of one million 'a' characters.
  const std::string million(1'000'000, 'a');
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the padding needs a second block
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [message, digest] : cases) {
    // The failure names the size, not the message, since one case is a million bytes.
    EXPECT_EQ(hex(ap::sha256(bytes(message))), digest) << message.size() << " bytes";
  }
}

TEST(Base64, Rfc4648Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(ap::base64(bytes(plain)), encoded) << plain;
  // 0xfb 0xff 0xbf splits into the 6-bit groups 111110, 111111, 111110, 111111, which are 62 and
  // 63 twice, so the two symbols beyond letters and digits show up as "+/+/".
  const std::uint8_t high[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(ap::base64(high), "+/+/");
}

TEST(CspScriptHash, HashesTheTextWithLfLineEnds) {
  // Value from `openssl dgst -sha256 -binary | base64` of the LF form.
  const std::string crlf = "export const A = 1;\r\nconsole.log(A);\r\n";
  // CRLF is folded to LF before hashing, and the digest is framed as 'sha256-<base64>'.
  EXPECT_EQ(ap::csp_script_hash(crlf), "'sha256-iJGhSKVfgPud7b2Y5Q1VhQnINnqAcjRwuIUnUonPRuU='");
  EXPECT_EQ(ap::csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // A lone CR is not a line end to fold.
  EXPECT_EQ(ap::csp_script_hash("a\rb"), "'sha256-r5CBZy3V7zJHowwttbDa/Mm8+YGiau+zxV0hDUP8wU4='");
}

TEST(ReplaceAll, EveryOccurrence) {
  const struct {
    const char *text, *from, *to, *expected;
  } cases[] = {
      {"https://q.example/a https://q.example/b", "https://q.example", "http://127.0.0.1:8787",
       "http://127.0.0.1:8787/a http://127.0.0.1:8787/b"},
      {"no origin here", "https://q.example", "x", "no origin here"},
      {"aaa", "aa", "b", "ba"},  // left to right, no overlaps
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ap::replace_all(c.text, c.from, c.to), c.expected) << c.text;
}
