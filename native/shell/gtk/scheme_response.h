// The answer to a request of the shell's own schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace korvane::shell::gtk {

// One reply to a request of the shell's own schemes (no-store; the CORS headers only when
// `cors_origin` is not empty, that is for the application's own pages).
void finish_request(WebKitURISchemeRequest* request, const std::string& cors_origin, int status,
                    const char* reason, const char* type, std::string body);

}  // namespace korvane::shell::gtk
