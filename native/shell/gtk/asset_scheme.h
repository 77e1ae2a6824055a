// The application's pages on the web context.
#pragma once

#include <webkit2/webkit2.h>

#include "korvane/shell/assets.h"

namespace korvane::shell::gtk {

// Serves `store` (which outlives the context; null: nothing is found) at the application's origin,
// APP_ORIGIN of acl.h (asset_scheme.cpp).
void register_asset_scheme(WebKitWebContext* context, const AssetStore* store);

}  // namespace korvane::shell::gtk
