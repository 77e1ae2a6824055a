// The generated context and configuration: the configured values and the default window icon
// against the icon files it comes from.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "generated_context.h"
#include "korvane/generated/config.h"
#include "korvane/shell/image.h"
#include "korvane/shell/semver.h"

namespace korvane {
namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GeneratedContext, HoldsTheConfiguredValues) {
  const shell::AppContext c = generated_context({});
  EXPECT_EQ(c.config.product_name, "Korvane");
  EXPECT_EQ(c.config.identifier, "com.korvane.desktop");
  EXPECT_TRUE(c.config.global_bridge);

  EXPECT_TRUE(c.assets);
  EXPECT_TRUE(c.authority);
  // The three scripts are bridge, global-shortcut and url-opener, as the bridge script test
  // checks.
  EXPECT_EQ(c.bridge_scripts.size(), 3u);
}

// What the configuration generator writes besides the values the context holds.
TEST(GeneratedConfiguration, HoldsTheRestOfTheConfiguredValues) {
  EXPECT_EQ(generated::PRODUCT_NAME, "Korvane");
  const auto version = shell::SemVer::parse(generated::VERSION);
  ASSERT_TRUE(version) << version.error().message;
  // The parsed version must be 1.0.0 with both trailing string parts empty, and it must print back
  // unchanged.
  EXPECT_EQ(*version, (shell::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(version->to_string(), "1.0.0");
  EXPECT_EQ(generated::FRONTEND_DIST, "../src");
  EXPECT_EQ(std::vector<std::string_view>(generated::BUNDLE_ICONS.begin(), generated::BUNDLE_ICONS.end()),
            (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(generated::WINDOWS.empty());
  EXPECT_FALSE(generated::CSP);
  EXPECT_EQ(generated::AUTHORS, "you");
  EXPECT_FALSE(generated::DESCRIPTION.empty());
  EXPECT_EQ(generated::PACKAGE_NAME, "korvane");
}

TEST(GeneratedContext, DefaultWindowIconIsThe32PixelPictureOfTheIconFiles) {
  const shell::AppContext c = generated_context({});
  const auto& icon = c.default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Index 3 is the alpha byte of the first pixel.
  EXPECT_EQ(icon.rgba[3], 255) << "first pixel opaque";

  auto png = shell::decode_png(read(KORVANE_ICONS_DIR "/32x32.png"));
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), png->rgba.begin(), png->rgba.end()));

  // The first picture of icon.ico: a 32x32 PNG with the same pixels.
  const auto ico = read(KORVANE_ICONS_DIR "/icon.ico");
  // 22 bytes cover the 6-byte ICO header plus one 16-byte directory entry, which are all the reads
  // below touch.
  ASSERT_GE(ico.size(), 22u);
  auto le32 = [&](std::size_t at) {
    return std::uint32_t(ico[at]) | std::uint32_t(ico[at + 1]) << 8 | std::uint32_t(ico[at + 2]) << 16 |
           std::uint32_t(ico[at + 3]) << 24;
  };
  // Bytes 4–5 are the little-endian picture count.
  EXPECT_EQ(ico[4] | ico[5] << 8, 6) << "six pictures";
  // Byte 6 is the first entry's width.
  EXPECT_EQ(ico[6], 32);
  // The first directory entry starts at byte 6. Its byte size sits 8 bytes in and its data offset
  // 12 bytes in, both little-endian.
  const std::uint32_t size = le32(6 + 8), offset = le32(6 + 12);
  // The widening to size_t keeps offset + size from wrapping before the bound is checked.
  ASSERT_LE(std::size_t{offset} + size, ico.size());
  auto first = shell::decode_png(std::span(ico).subspan(offset, size));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), first->rgba.begin(), first->rgba.end()));
}

TEST(GeneratedContext, MainWindowIconIsA512PixelRgbaPngWithOneImageChunk) {
  const auto png = generated::main_window_icon_png();
  const std::vector<std::uint8_t> file = read(KORVANE_ICONS_DIR "/icon.png");
  ASSERT_TRUE(std::equal(png.begin(), png.end(), file.begin(), file.end()));
  // 33 bytes are the 8-byte signature plus the IHDR chunk (4 length + 4 type + 13 data + 4 CRC).
  // IHDR data starts at byte 16, so bit depth is byte 24, colour type byte 25 and interlace byte
  // 28.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  EXPECT_EQ(png[28], 0) << "not interlaced";
  // Signature, IHDR, one IDAT, IEND.
  std::vector<std::string> chunks;
  // Each chunk is a 4-byte big-endian length n, a 4-byte type, n data bytes and a 4-byte CRC, so
  // the next one starts 12 + n bytes on. The loop stops when fewer than 8 bytes remain.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t n = std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 |
                            std::uint32_t(png[at + 2]) << 8 | png[at + 3];
    chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + n;
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  auto image = shell::decode_png(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 512u);
  EXPECT_EQ(image->height, 512u);
}

}  // namespace
}  // namespace korvane
