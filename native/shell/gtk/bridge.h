// The script bridge on the web context and on each web view: its transport (the korvane-ipc
// scheme) and the scripts its pages get.
#pragma once

#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "app_window.h"
#include "korvane/shell/router.h"

namespace korvane::shell::gtk {

// What the transport hands a call to: the router, and the window that holds the calling web view.
// Both outlive the web context.
struct BridgeEnds {
  const CommandRouter* router = nullptr;
  WindowOfView window_of;
};

// Once, after the web context exists and before any web view: register the bridge's transport
// (the korvane-ipc scheme) on the context. `ends` outlives the context.
void install_bridge(WebKitWebContext* context, const BridgeEnds& ends);

// The scripts that every page of the application gets after the frame guard, in order: none
// without the global bridge; else the bridge's own, then the plug-ins'.
struct PageScripts {
  bool global_bridge = false;
  std::vector<std::string> scripts;
};

// For every new web view, before its first page loads: add the frame guard and the page scripts
// to the view's user content manager. `label` is the web view's label, the same as its window's.
void attach_page_scripts(const PageScripts& scripts, WebKitWebView* view, const std::string& label);

}  // namespace korvane::shell::gtk
