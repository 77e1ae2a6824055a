// Each handler carries out its request's answer of decide_engine_request: where the engine has
// one way of refusing a request, that is the handler's; every handler answers, none leaves the
// request to the engine. They keep no state and are connected with no data, so nothing they are
// handed can outlive them.
#include "engine_requests.h"

#include "korvane/shell/engine_requests.h"

namespace korvane::shell::gtk {
namespace {

void cancel_download(WebKitDownload* download) { webkit_download_cancel(download); }

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  cancel_download(download);
  return TRUE;  // no destination: the engine's default would choose one in the download folder
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Should the cancellation not take at once, the destination is still never chosen.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  cancel_download(download);
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;  // handled: print() returns and no dialog is shown
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  if (decide_engine_request(EngineRequest::http_authentication) == EngineAnswer::continue_without_credentials)
    webkit_authentication_request_authenticate(request, nullptr);
  else
    webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean on_enter_fullscreen(WebKitWebView*, gpointer) {
  return TRUE;  // the element stays in the page
}

ContextMenuItem kind_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return ContextMenuItem::download;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return ContextMenuItem::new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return ContextMenuItem::inspector;
    default:
      return ContextMenuItem::other;
  }
}

// Takes out the items that are not kept, in submenus too.
void prune(WebKitContextMenu* menu) {
  GList* items = webkit_context_menu_get_items(menu);
  for (GList* l = items; l;) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    l = l->next;  // removing the item frees its link
    if (!context_menu_keeps(kind_of(webkit_context_menu_item_get_stock_action(item))))
      webkit_context_menu_remove(menu, item);
    else if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item))
      prune(sub);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  prune(menu);
  return FALSE;  // shown, without those items
}

}  // namespace

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void attach_engine_answers(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

bool response_is_download(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return shell::response_is_download(
      webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE,
      disposition ? disposition : "");
}

}  // namespace korvane::shell::gtk
