/*
 * Registers a custom URI scheme handler on a WebKit context and marks that scheme secure and
 * CORS-enabled in the context's security manager, all in one call.
 */
#include "secure_scheme.h"

namespace korvane::shell::gtk {

void register_secure_scheme(WebKitWebContext* context, const char* name,
                            WebKitURISchemeRequestCallback handler, gpointer data, GDestroyNotify destroy) {
  webkit_web_context_register_uri_scheme(context, name, handler, data, destroy);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
}

}  // namespace korvane::shell::gtk
