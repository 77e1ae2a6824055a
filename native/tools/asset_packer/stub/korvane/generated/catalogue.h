// PLACEHOLDER until the asset packer generates the real catalogue.
#pragma once
#include "korvane/shell/assets.h"
namespace korvane::generated {
shell::EmbeddedAssets embedded_assets();
}
