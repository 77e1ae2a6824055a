// PLACEHOLDER until the bridge scripts are compiled in from native/shell/scripts.
#pragma once
#include <array>
#include <string_view>
namespace korvane::generated {
// core bridge, global-shortcut plug-in, URL-opener plug-in
std::array<std::string_view, 3> bridge_scripts();
}
