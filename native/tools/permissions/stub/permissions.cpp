/*
 * Defines both table functions to return default-constructed, empty tables.
 */
#include "korvane/generated/permissions.h"
namespace korvane::generated {
shell::PermissionCatalogue permission_catalogue() { return {}; }
shell::MainWindowCapability main_window_capability() { return {}; }
}
