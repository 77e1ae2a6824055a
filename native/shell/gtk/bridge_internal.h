// Pieces of the script bridge shared by bridge*.cpp (GTK backend only).
#pragma once

#include <string>
#include <string_view>

#include "gtk_runtime.h"
#include "korvane/shell/command.h"

namespace korvane::shell::gtk {

// One reply to a request of the shell's own schemes (no-store; the CORS headers only when
// `cors_origin` is not empty, that is for the application's own pages).
void finish_request(WebKitURISchemeRequest* request, const std::string& cors_origin, int status,
                    const char* reason, const char* type, std::string body);

// Keeps the web view on the application's own pages: new windows and external links go to the
// URL opener (when its scope allows them), never into the application's window.
void attach_navigation_policy(GtkRuntime& runtime, WebKitWebView* view);

// The runtime behind a request's application handle.
GtkRuntime* gtk_runtime_of(const CommandRequest& request);

// Hands a page's address to the system's default handler when the system can take it whole and
// the URL opener's scope allows it; false when refused or when the opener is not there.
bool open_externally(GtkRuntime& runtime, const std::string& url);

}  // namespace korvane::shell::gtk
