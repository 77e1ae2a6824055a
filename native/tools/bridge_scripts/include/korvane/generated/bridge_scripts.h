// The page scripts of the script bridge, compiled in as text from native/shell/scripts: the
// core bridge (window.__KORVANE__), the global-shortcut plug-in's and the URL-opener plug-in's.
#pragma once

#include <array>
#include <string_view>

namespace korvane::generated {

// In the order the shell runs them: core bridge, global-shortcut plug-in, URL-opener plug-in.
// The texts live in the program's read-only data.
std::array<std::string_view, 3> bridge_scripts();

// The URL opener's link-click script (url-opener-links.js), which the plug-in adds to the pages
// when its switch for it is on.
std::string_view url_opener_link_click_script();

}  // namespace korvane::generated
