// The application's pages on the web context.
#pragma once

#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

class GtkRuntime;

// Serves the asset store at the application's origin, APP_ORIGIN of acl.h (asset_scheme.cpp).
void register_asset_scheme(GtkRuntime& runtime, WebKitWebContext* context);

}  // namespace korvane::shell::gtk
