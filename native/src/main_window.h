// The label of the application's one window, which the setup hook opens on the sign-in page, and
// the pages of it that the application knows by name.
#pragma once

#include <string_view>

namespace korvane {

inline constexpr std::string_view MAIN_WINDOW = "main";
// The sign-in page, where the window starts.
inline constexpr std::string_view SIGN_IN_PAGE = "index.html";
// The home page: the pages go there once a session is kept.
inline constexpr std::string_view HOME_PAGE = "home.html";

}  // namespace korvane
