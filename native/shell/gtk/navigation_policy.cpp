// What the web view may navigate to. The main frame stays on the application's own pages; frames
// inside them (the service's home page) load freely. A link that would leave the application, a
// new-window request and a plain click on a mailto: or tel: link go, when the user asked for
// them and the URL opener's scope allows the address, to the system's default handler.
//
// The engine asks about the navigations of every frame without saying which frame one is for, so
// the main frame is held where it can be told apart:
// - Before it leaves one of our pages. Each of our pages carries, in a script world of our own,
//   a beforeunload listener that asks to stay, with a text that only this view knows. The engine
//   runs it only when the main frame itself is about to be navigated away, and then asks us
//   (script-dialog): the main frame goes on only to a page of the application that we have just
//   let a navigation go to; anything else (about:blank, about:srcdoc, data:, blob:, another
//   origin, a redirect through one) is refused there, before its first request, and the page
//   stays as it was.
// - At a redirect: a redirect into the application's origin is refused in any frame. The asset
//   scheme never redirects, so such a redirect always comes from another origin's answer.
// - At the response: a main-frame response from another origin is refused before it is shown.
// - After a commit, should anything have got past the above: a main frame that shows a document
//   not of ours is sent back at once to the page it replaced.
// The same signal brings every script dialog: a page's alert, confirm and prompt are answered
// without being shown (korvane/shell/script_dialog.h).
#include <memory>
#include <string>

#include "navigation_policy.h"

#include "korvane/shell/acl.h"
#include "korvane/shell/json.h"
#include "korvane/shell/script_dialog.h"
#include "owned.h"
#include "url_opener.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* GUARD_KEY = "korvane-navigation-guard";
constexpr const char* GUARD_WORLD = "korvane-navigation";

// What the policy of one view remembers between the engine's signals; the view owns it.
struct NavigationGuard {
  GtkRuntime* runtime = nullptr;
  // The returnValue of our beforeunload listener: tells its question from one a page asks.
  std::string stay_text;
  // A navigation to one of our pages was let through and the main frame has not started a load
  // since: the next time the main frame leaves one of our pages, it is taken to be for that
  // navigation. (A frame's navigation to one of our pages sets it as well; should the main frame
  // then be let go elsewhere, the check after the commit brings it back.)
  bool own_page_next = false;
  // The address of the last navigation a user's gesture started (empty when the last one was
  // not the user's): what goes to the system's browser when it is refused for the main frame.
  std::string last_gesture;
  // The last of our pages the main frame showed.
  std::string last_app_page;
  // The policy's handlers on the view. They go when the view is destroyed: by the time the view
  // is finalized and deletes the guard, the view's handlers are gone already.
  SignalConnections signals;
};

bool external_scheme(std::string_view uri) { return uri.starts_with("mailto:") || uri.starts_with("tel:"); }

gboolean ignore(WebKitPolicyDecision* decision) {
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The main frame was refused `uri`: when the user's gesture asked for that address, it goes to
// the system's browser instead (when the opener's scope allows it).
void hand_out_if_asked(NavigationGuard& guard, const std::string& uri) {
  if (!uri.empty() && uri == guard.last_gesture && !is_app_address(uri)) open_externally(*guard.runtime, uri);
  guard.last_gesture.clear();
}

gboolean on_decide_policy(NavigationGuard* guard, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, WebKitWebView*) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const std::string uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (is_app_address(uri)) return FALSE;
    // Another origin in the main frame: not inside the application's window.
    hand_out_if_asked(*guard, uri);
    return ignore(decision);
  }

  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || external_scheme(uri)) {
    if (gesture) open_externally(*guard->runtime, uri);
    return ignore(decision);
  }
  const bool own_page = is_app_address(uri);
  if (own_page && webkit_navigation_action_is_redirect(action)) return ignore(decision);
  if (own_page) guard->own_page_next = true;
  // Remembered so that a refusal for the main frame can tell a user's link from a script's
  // navigation or redirect.
  guard->last_gesture = gesture ? uri : std::string();
  return FALSE;
}

ScriptDialogKind kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return ScriptDialogKind::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ScriptDialogKind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ScriptDialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      break;
  }
  return ScriptDialogKind::before_unload;
}

// The engine does not say which frame asked for a dialog; korvane/shell/script_dialog.h says which
// ones are shown. Our beforeunload listener's question: the main frame is about to leave one of our
// pages.
gboolean on_script_dialog(NavigationGuard* guard, WebKitScriptDialog* dialog, WebKitWebView*) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const char* text = webkit_script_dialog_get_message(dialog);
  const ScriptDialogDecision decision = decide_script_dialog(kind_of(type), text && guard->stay_text == text);
  switch (decision.action) {
    case ScriptDialogAction::show:
      return FALSE;
    case ScriptDialogAction::answer_unshown:
      // A prompt whose text is not set answers null.
      if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, decision.confirmed);
      return TRUE;
    case ScriptDialogAction::ask_navigation_guard:
      break;
  }
  const bool leave = guard->own_page_next;
  guard->own_page_next = false;
  if (!leave) hand_out_if_asked(*guard, std::string(guard->last_gesture));
  webkit_script_dialog_confirm_set_confirmed(dialog, leave);
  return TRUE;
}

// Only the main frame's loads reach this signal.
void on_load_changed(NavigationGuard* guard, WebKitLoadEvent event, WebKitWebView* view) {
  if (event == WEBKIT_LOAD_STARTED) guard->own_page_next = false;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_app_address(uri)) {
    guard->last_app_page = uri;
    return;
  }
  // Not one of our pages: back to the history entry before it, the page it replaced, or else to
  // the last page of ours the main frame showed.
  WebKitBackForwardListItem* before =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
  const char* before_uri = before ? webkit_back_forward_list_item_get_uri(before) : nullptr;
  if (before_uri && is_app_address(before_uri)) {
    webkit_web_view_go_to_back_forward_list_item(view, before);
  } else if (!guard->last_app_page.empty()) {
    const std::string page = guard->last_app_page;
    webkit_web_view_load_uri(view, page.c_str());
  }
}

// A refused or unreachable address of another origin leaves the page as it was, without the
// engine's error page in its place.
gboolean on_load_failed(NavigationGuard*, WebKitLoadEvent, gchar* failing_uri, GError*, WebKitWebView*) {
  return failing_uri && !is_app_address(failing_uri);
}

void on_view_destroy(NavigationGuard* guard, WebKitWebView*) { guard->signals.disconnect(); }

// The listener that makes the engine ask before the main frame leaves one of our pages: in a
// script world of its own (the page's scripts cannot see or remove it), in the top frame only.
void add_stay_listener(WebKitWebView* view, const std::string& stay_text) {
  const std::string source =
      "addEventListener('beforeunload', function (event) { event.preventDefault(); event.returnValue = " +
      Json(stay_text).dump() + "; });";
  const std::string own_pages = std::string(APP_ORIGIN) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      GUARD_WORLD, allow, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script.get());
}

}  // namespace

void attach_navigation_policy(GtkRuntime& runtime, WebKitWebView* view) {
  auto guard = std::make_unique<NavigationGuard>();
  guard->runtime = &runtime;
  guard->stay_text = GStrPtr(g_uuid_string_random()).get();
  add_stay_listener(view, guard->stay_text);
  NavigationGuard* g = guard.get();
  // The view keeps the guard until it is finalized; the guard's handlers go when the view is
  // destroyed, before that.
  g_object_set_data_full(G_OBJECT(view), GUARD_KEY, guard.release(),
                         [](gpointer p) { delete static_cast<NavigationGuard*>(p); });
  g->signals.connect(view, "decide-policy", on_decide_policy, g);
  g->signals.connect(view, "script-dialog", on_script_dialog, g);
  g->signals.connect(view, "load-changed", on_load_changed, g);
  g->signals.connect(view, "load-failed", on_load_failed, g);
  g->signals.connect(view, "destroy", on_view_destroy, g);
}

}  // namespace korvane::shell::gtk
