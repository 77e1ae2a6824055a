// PLACEHOLDER until the permission generator emits the real tables.
#pragma once
#include "korvane/shell/acl.h"
namespace korvane::generated {
shell::PermissionCatalogue permission_catalogue();
shell::MainWindowCapability main_window_capability();
}
