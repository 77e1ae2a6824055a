// The label of the application's one window, which the setup hook opens on the sign-in page.
#pragma once

#include <string_view>

namespace korvane {

inline constexpr std::string_view MAIN_WINDOW = "main";

}  // namespace korvane
