// PLACEHOLDER until the configuration and icons are turned into C++ at build time.
#pragma once
#include <cstdint>
#include <span>
namespace korvane::generated {
std::span<const std::uint8_t> main_window_icon_png();
}
