// What the web view may navigate to. The main frame stays on the application's own pages; frames
// inside them (the service's home page) load freely. A link that would leave the application, a
// new-window request and a plain click on a mailto: or tel: link go, when the user asked for
// them and the URL opener's scope allows the address, to the system's default handler.
#include <string>

#include "bridge_internal.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* LAST_GESTURE_KEY = "korvane-last-gesture-uri";

bool external_scheme(std::string_view uri) { return uri.starts_with("mailto:") || uri.starts_with("tel:"); }

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& rt = *static_cast<GtkRuntime*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (is_app_address(uri)) return FALSE;
    // Another origin in the main frame: not inside the application's window.
    auto* last = static_cast<const char*>(g_object_get_data(G_OBJECT(view), LAST_GESTURE_KEY));
    if (last && uri == last) open_externally(rt, uri);
    g_object_set_data(G_OBJECT(view), LAST_GESTURE_KEY, nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (gesture) open_externally(rt, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (external_scheme(uri)) {
    if (gesture) open_externally(rt, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Remembered so that the response check can tell a user's link from a script's redirect. The
  // view takes the copy over and frees it when it is replaced or the view goes.
  g_object_set_data_full(G_OBJECT(view), LAST_GESTURE_KEY, gesture ? g_strdup(uri.c_str()) : nullptr, g_free);
  return FALSE;
}

// A refused or unreachable address of another origin leaves the page as it was, without the
// engine's error page in its place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer) {
  return failing_uri && !is_app_address(failing_uri);
}

}  // namespace

void attach_navigation_policy(GtkRuntime& runtime, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &runtime);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace korvane::shell::gtk
