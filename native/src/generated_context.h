// The application context, fixed at build time: configuration, icons, the asset store, the
// access authority and the bridge scripts.
#pragma once

#include "korvane/shell/assets.h"
#include "korvane/shell/context.h"

namespace korvane {

// Builds the AppContext around the catalogue value, which it moves into the asset store.
// Runs once, on the context thread; a failure is thrown (the thread reports it).
shell::AppContext generated_context(shell::EmbeddedAssets assets);

}  // namespace korvane
