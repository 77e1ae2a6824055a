// PNG decoding with libpng's simplified API: every colour type comes out as RGBA8.
#include <png.h>

#include <cstring>
#include <string>

#include "korvane/shell/image.h"

namespace korvane::shell {

// True only when neither side is zero and the bytes equal width × height × 4, so 2 × 3 needs 24.
// The product is computed in size_t.
bool fills_picture(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  return width != 0 && height != 0 && bytes == std::size_t{width} * height * 4;
}

Result<Image> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return fail("no PNG data");
  png_image img;
  // The simplified API requires a zeroed png_image with its version set.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) {
    std::string why = img.message;
    // The message is copied before png_image_free.
    png_image_free(&img);
    return fail("invalid PNG: " + why);
  }
  // The format is set after the header is read, so every colour type is converted to RGBA.
  img.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = img.width;
  out.height = img.height;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means packed rows, width × 4 bytes each, matching the buffer sized above.
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string why = img.message;
    png_image_free(&img);
    return fail("invalid PNG: " + why);
  }
  return out;
}

}  // namespace korvane::shell
