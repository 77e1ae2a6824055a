// The shell's own URI schemes on the web context.
#pragma once

#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

// Registers the scheme `name` on the context, served by `handler` with `data` (which `destroy`,
// when not null, releases with the context), as a secure and CORS-enabled scheme: its pages are
// secure contexts and may fetch from one another.
void register_secure_scheme(WebKitWebContext* context, const char* name,
                            WebKitURISchemeRequestCallback handler, gpointer data, GDestroyNotify destroy);

}  // namespace korvane::shell::gtk
