// The session key of the application's pages, kept in the desktop's Secret Service (the system
// keyring) and handed only to the application's own pages.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "app_window.h"

namespace korvane::shell::gtk {

// Registers korvane-keyring://localhost/ on the context. A POST to /read answers the key (base64
// of 32 random bytes) or 404 when none is kept yet; a POST to /create answers it after creating
// and storing it on first use. 503 when no Secret Service answers on the session bus (the pages
// then keep their session as they do without one), 500 when it refused (or its prompt was
// dismissed, by the user or after going unanswered for its bound), 502 when it left the bus or
// answered in a malformed way, 504 when it did not answer in time; while it prompts the user (to
// unlock a keyring), the request waits for the user up to the prompt's bound. A request whose
// page has gone by the time another arrives is dropped. Only the top frame of the application's
// own pages gets an answer (403). The rules are korvane/shell/keyring_rules.h's.
// `identifier`: the application's, which names the key's item and schema; `window_of` tells which
// window holds a requesting web view (whose PageSerial tells when its page has gone).
void install_keyring(WebKitWebContext* context, std::string identifier, WindowOfView window_of);

}  // namespace korvane::shell::gtk
