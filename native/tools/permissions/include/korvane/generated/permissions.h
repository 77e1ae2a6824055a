// The permission catalogue and the granted capability of window "main", as resolved at build
// time from native/shell/permissions/*.json and native/capabilities/main.json. Both functions
// only allocate and fill the tables; nothing is read or parsed at run time.
#pragma once

#include "korvane/shell/acl.h"

namespace korvane::generated {

// 12 manifests keyed by manifest key, 343 permissions.
shell::PermissionCatalogue permission_catalogue();
// The granted table of window "main": every entry with its own compiled label patterns.
// Throws std::logic_error only if a pattern that the generator accepted fails to compile.
shell::MainWindowCapability main_window_capability();

}  // namespace korvane::generated
