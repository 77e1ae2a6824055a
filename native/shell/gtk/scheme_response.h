// The answer to a request of the shell's own schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace korvane::shell::gtk {

// The headers of an answer besides its type: how it may be kept, and who may read it.
struct ResponseHeaders {
  const char* cache_control;
  bool vary_origin;         // "Vary: Origin"
  std::string cors_origin;  // the CORS headers for this origin; none when empty
};

// Finishes `request` with `body` (the answer takes a reference of its own).
void respond(WebKitURISchemeRequest* request, int status, const char* reason, const char* type, GBytes* body,
             const ResponseHeaders& headers);

// One reply to a request of the shell's script schemes (no-store; the CORS headers only when
// `cors_origin` is not empty, that is for the application's own pages).
void respond(WebKitURISchemeRequest* request, const std::string& cors_origin, int status, const char* reason,
             const char* type, std::string body);

}  // namespace korvane::shell::gtk
