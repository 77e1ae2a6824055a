// Handing an address to the system's default handler, for the backend's own parts.
#pragma once

#include <string>

namespace korvane::shell::gtk {

class GtkRuntime;

// Hands a page's address to the system's default handler when the system can take it whole and
// the URL opener's scope allows it; false when refused or when the opener is not there.
bool open_externally(GtkRuntime& runtime, const std::string& url);

}  // namespace korvane::shell::gtk
