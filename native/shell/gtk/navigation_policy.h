// What a web view of the application may navigate to.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace korvane::shell::gtk {

// Hands an address to the system's default handler (when the URL opener's scope allows it).
using HandOut = std::function<void(const std::string& address)>;

// Keeps the web view on the application's own pages: new windows and external links go to
// `hand_out`, never into the application's window; a page's script dialogs are answered without
// being shown. The view's main-frame loads reach the policy through navigation_load_changed.
void attach_navigation_policy(WebKitWebView* view, HandOut hand_out);

// The view's main frame started, committed or finished a load: its window, the one listener of
// the view's loads, passes each one on here, after counting its documents.
void navigation_load_changed(WebKitWebView* view, WebKitLoadEvent event);

}  // namespace korvane::shell::gtk
