// PLACEHOLDER: replaced by the URL opener's page commands and their scope check.
#include "url_opener_gio.h"

namespace korvane::shell::gtk {

bool GioUrlOpener::handle(std::string_view, CommandRequest&) { return false; }

}  // namespace korvane::shell::gtk
