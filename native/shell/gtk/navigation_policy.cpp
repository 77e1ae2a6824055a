// The navigation rules of korvane/shell/navigation.h on a web view: this file hands the engine's
// questions (decide-policy, our beforeunload listener's script dialog, the main frame's loads) to
// the view's NavigationGuard and carries out its answers.
// The same signal brings every script dialog: a page's alert, confirm and prompt are answered
// without being shown (korvane/shell/script_dialog.h).
#include <memory>
#include <optional>
#include <string>

#include "navigation_policy.h"

#include "engine_requests.h"

#include "korvane/shell/json.h"
#include "korvane/shell/navigation.h"
#include "korvane/shell/page_scripts.h"
#include "korvane/shell/script_dialog.h"
#include "owned.h"

namespace korvane::shell::gtk {
namespace {

constexpr const char* GUARD_KEY = "korvane-navigation-guard";
constexpr const char* GUARD_WORLD = "korvane-navigation";

// What one view's policy keeps; the view owns it.
struct ViewGuard {
  HandOut hand_out;
  // The returnValue of our beforeunload listener: tells its question from one a page asks.
  std::string stay_text;
  NavigationGuard rules;
  // The policy's handlers on the view. They go when the view is destroyed: by the time the view
  // is finalized and deletes the guard, the view's handlers are gone already.
  SignalConnections signals;
};

// Carries out a verdict: the address it hands out goes to the system's default handler (when the
// opener's scope allows it); a refused decision is ignored. TRUE when the decision was made here.
gboolean carry_out(ViewGuard& guard, WebKitPolicyDecision* decision, const NavigationVerdict& verdict) {
  if (verdict.hand_out) guard.hand_out(*verdict.hand_out);
  if (verdict.allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_policy(ViewGuard* guard, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          WebKitWebView*) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // In any frame, before the engine would start a download (korvane/shell/engine_requests.h).
    if (response_is_download(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    return carry_out(*guard, decision, guard->rules.main_frame_response(uri ? uri : ""));
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationRequest request{uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                  webkit_navigation_action_is_user_gesture(action) != FALSE,
                                  webkit_navigation_action_is_redirect(action) != FALSE};
  return carry_out(*guard, decision, guard->rules.navigation(request));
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
gboolean on_script_dialog(ViewGuard* guard, WebKitScriptDialog* dialog, WebKitWebView*) {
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
  const NavigationVerdict leave = guard->rules.leave_page();
  if (leave.hand_out) guard->hand_out(*leave.hand_out);
  webkit_script_dialog_confirm_set_confirmed(dialog, leave.allow);
  return TRUE;
}

void load_changed(ViewGuard* guard, WebKitLoadEvent event, WebKitWebView* view) {
  if (event == WEBKIT_LOAD_STARTED) guard->rules.load_started();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  WebKitBackForwardListItem* before =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
  const char* before_uri = before ? webkit_back_forward_list_item_get_uri(before) : nullptr;
  const CommitVerdict verdict = guard->rules.committed(
      uri ? uri : "", before_uri ? std::optional<std::string_view>(before_uri) : std::nullopt);
  switch (verdict.step) {
    case CommitVerdict::Step::go_back:
      webkit_web_view_go_to_back_forward_list_item(view, before);
      break;
    case CommitVerdict::Step::load:
      webkit_web_view_load_uri(view, verdict.address.c_str());
      break;
    case CommitVerdict::Step::stay:
    case CommitVerdict::Step::none:
      break;
  }
}

gboolean on_load_failed(ViewGuard*, WebKitLoadEvent, gchar* failing_uri, GError*, WebKitWebView*) {
  return failing_uri && NavigationGuard::keeps_page_on_failure(failing_uri);
}

void on_view_destroy(ViewGuard* guard, WebKitWebView*) { guard->signals.disconnect(); }

// The listener that makes the engine ask before the main frame leaves one of our pages: in a
// script world of its own (the page's scripts cannot see or remove it), in the top frame only.
void add_stay_listener(WebKitWebView* view, const std::string& stay_text) {
  const std::string source = for_app_documents(
      "addEventListener('beforeunload', function (event) { event.preventDefault(); event.returnValue = " +
      Json(stay_text).dump() + "; });");
  Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      GUARD_WORLD, nullptr, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script.get());
}

}  // namespace

void navigation_load_changed(WebKitWebView* view, WebKitLoadEvent event) {
  if (auto* guard = static_cast<ViewGuard*>(g_object_get_data(G_OBJECT(view), GUARD_KEY)))
    load_changed(guard, event, view);
}

void attach_navigation_policy(WebKitWebView* view, HandOut hand_out) {
  auto guard = std::make_unique<ViewGuard>();
  guard->hand_out = std::move(hand_out);
  guard->stay_text = GStrPtr(g_uuid_string_random()).get();
  add_stay_listener(view, guard->stay_text);
  ViewGuard* g = guard.get();
  // The view keeps the guard until it is finalized; the guard's handlers go when the view is
  // destroyed, before that.
  g_object_set_data_full(G_OBJECT(view), GUARD_KEY, guard.release(),
                         [](gpointer p) { delete static_cast<ViewGuard*>(p); });
  g->signals.connect(view, "decide-policy", on_decide_policy, g);
  g->signals.connect(view, "script-dialog", on_script_dialog, g);
  g->signals.connect(view, "load-failed", on_load_failed, g);
  g->signals.connect(view, "destroy", on_view_destroy, g);
}

}  // namespace korvane::shell::gtk
