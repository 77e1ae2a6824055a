// The window's answers (korvane/shell/engine_requests.h) to what the engine would otherwise answer
// for a page on its own: downloads, printing, HTTP authentication, permissions, new windows, file
// choosers and full screen, and the context menu's items that reach them.
#pragma once

#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

// Once, on the web context, before any web view: every download that starts is cancelled before a
// destination is chosen (the response policy refuses the ones it can tell before they start).
void refuse_downloads(WebKitWebContext* context);

// For every new web view, before its first page loads.
void attach_engine_answers(WebKitWebView* view);

// The engine's question about a frame's response: whether it would become a download.
bool response_is_download(WebKitResponsePolicyDecision* decision);

}  // namespace korvane::shell::gtk
