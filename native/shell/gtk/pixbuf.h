// A picture of the shell's (8-bit RGBA rows) as a GdkPixbuf; null when its pixels do not make one.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "korvane/shell/image.h"
#include "owned.h"

namespace korvane::shell::gtk {

// With a copy of the picture's pixels.
GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image);

// With the pixels where they are: for a picture in the program's read-only data.
GObjectPtr<GdkPixbuf> pixbuf_from(const ImageView& image);

}  // namespace korvane::shell::gtk
