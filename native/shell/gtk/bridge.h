// The script bridge's hooks into the backend: the runtime calls them while it builds the web
// context and each web view. Implemented by bridge*.cpp.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

class GtkRuntime;

// Once, after the web context exists and before any web view: register the bridge's
// transport (the korvane-ipc scheme) on the context.
void install_bridge(GtkRuntime& runtime, WebKitWebContext* context);

// For every new web view, before its first page loads: add the page scripts (frame guard, global
// bridge object, plug-in scripts) to the view's user content manager. `label` is the web view's label,
// the same as its window's.
void attach_bridge(GtkRuntime& runtime, WebKitWebView* view, const std::string& label);

}  // namespace korvane::shell::gtk
