/*
 * Both overloads wrap a picture's 8-bit RGBA rows in a GdkPixbuf with alpha through one helper,
 * one copying the pixels and one using them where they are.
 */
#include "pixbuf.h"

namespace korvane::shell::gtk {
namespace {

GObjectPtr<GdkPixbuf> pixbuf_of(GBytes* rgba, std::uint32_t width, std::uint32_t height) {
  // Rows are packed at four bytes a pixel, so the stride is width × 4: a width of 16 gives 64-byte
  // rows.
  return adopt(gdk_pixbuf_new_from_bytes(rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                         static_cast<int>(height), static_cast<int>(width) * 4));
}

}  // namespace

GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image) {
  GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return pixbuf_of(bytes.get(), image.width, image.height);
}

GObjectPtr<GdkPixbuf> pixbuf_from(const ImageView& image) {
  // No copy is made, so the pixels must live as long as the pixbuf does.
  GBytesPtr bytes(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
  return pixbuf_of(bytes.get(), image.width, image.height);
}

}  // namespace korvane::shell::gtk
