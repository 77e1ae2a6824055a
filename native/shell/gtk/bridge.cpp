// PLACEHOLDER: replaced by the script bridge (korvane-ipc transport, page scripts, access check).
#include "bridge.h"

namespace korvane::shell::gtk {

void install_bridge(GtkRuntime&, WebKitWebContext*) {}
void attach_bridge(GtkRuntime&, WebKitWebView*, const std::string&) {}

}  // namespace korvane::shell::gtk
