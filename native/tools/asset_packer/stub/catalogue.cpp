/*
 * Defines embedded_assets to return a default-constructed, empty EmbeddedAssets value.
 */
#include "korvane/generated/catalogue.h"
namespace korvane::generated {
shell::EmbeddedAssets embedded_assets() { return {}; }
}
