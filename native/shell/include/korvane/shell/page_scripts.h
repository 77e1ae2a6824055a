// Page scripts that run in the application's own documents only, at every address that the asset
// scheme answers: with a path, or the origin alone followed by a query or a fragment.
#pragma once

#include <string>
#include <string_view>

namespace korvane::shell {

// `script` behind the test of app-document.js: the engine adds it to every document and it does
// nothing outside ours. The script keeps its global names (it is held by an `if`, not a function).
std::string for_app_documents(std::string_view script);

}  // namespace korvane::shell
