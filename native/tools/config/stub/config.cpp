/*
 * Defines main_window_icon_png to return an empty span of icon bytes.
 */
#include "korvane/generated/config.h"
namespace korvane::generated {
std::span<const std::uint8_t> main_window_icon_png() { return {}; }
}
