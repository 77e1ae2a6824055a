// What the window answers when the engine would otherwise answer a page's request on its own. The
// service's page in a frame may ask for any of these, in a loop and without a click; left to the
// engine, a download lands in the home folder without asking (and one named like a file there
// deletes it), print() shows GTK's print dialog, and a 401 shows an in-view sign-in dialog with the
// page's own words. Each request has one answer of ours, so that a later engine's defaults cannot
// open one again. Our own pages ask for none of them. (Script dialogs have their rules in
// script_dialog.h; the navigation rules of navigation.h refuse new windows as well.)
#pragma once

#include <string_view>

namespace korvane::shell {

enum class EngineRequest {
  download,             // however it starts: a response, a link's download attribute, the context menu
  print,                // window.print(), or the engine's own print command
  http_authentication,  // a 401 or 407 with a challenge, a client certificate or a PIN
  permission,           // notifications, geolocation, camera and microphone, clipboard, pointer lock...
  permission_query,     // navigator.permissions.query()
  new_window,           // window.open() or a link's target: the engine asks for a view to show it in
  file_chooser,         // <input type=file>, clicked or scripted
  fullscreen,           // an element's requestFullscreen() (F11 is the window's own, not a page's)
};

inline constexpr EngineRequest ENGINE_REQUESTS[] = {
    EngineRequest::download,
    EngineRequest::print,
    EngineRequest::http_authentication,
    EngineRequest::permission,
    EngineRequest::permission_query,
    EngineRequest::new_window,
    EngineRequest::file_chooser,
    EngineRequest::fullscreen,
};

enum class EngineAnswer {
  cancel,                        // ended before anything is written, chosen or shown
  answer_unshown,                // returns to the page at once; nothing is shown
  continue_without_credentials,  // the page gets the answer that asked for them, as it is
  deny,                          // refused; a query answers "denied"
  no_view,                       // no view is made for it
};

EngineAnswer decide_engine_request(EngineRequest request);

// Whether the response to a frame's load would become a download: the engine cannot show its
// type, or its Content-Disposition is anything but inline (an unknown disposition counts as
// attachment). The window refuses such a response before the engine starts the download.
bool response_is_download(bool type_shown, std::string_view content_disposition);

// The items of the view's context menu, by what they do: the ones that download, open a new
// window or the inspector are taken out before it is shown.
enum class ContextMenuItem { download, new_window, inspector, other };

bool context_menu_keeps(ContextMenuItem item);

}  // namespace korvane::shell
