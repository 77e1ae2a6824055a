// What a web view of the application may navigate to.
#pragma once

#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

class GtkRuntime;

// Keeps the web view on the application's own pages: new windows and external links go to the
// URL opener (when its scope allows them), never into the application's window; a page's script
// dialogs are answered without being shown.
void attach_navigation_policy(GtkRuntime& runtime, WebKitWebView* view);

}  // namespace korvane::shell::gtk
