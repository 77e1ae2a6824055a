// RGBA pictures: window icons, decoded from PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korvane/shell/error.h"

namespace korvane::shell {

// Owned RGBA8 pixels, rows top to bottom, 4 bytes a pixel.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A picture held in the program's read-only data (e.g. the default window icon).
struct ImageView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether `bytes` RGBA bytes make a picture of width x height with any pixels at all: what a window
// icon must be.
bool fills_picture(std::uint32_t width, std::uint32_t height, std::size_t bytes);

// Decodes a PNG (any colour type libpng can expand) into RGBA8.
Result<Image> decode_png(std::span<const std::uint8_t> png);

}  // namespace korvane::shell
