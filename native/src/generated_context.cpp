/*
 * Assembles the build-time application context from generated constants, checking the configured
 * version first so that a bad one stops the program before anything else is built.
 */
#include "generated_context.h"

#include <stdexcept>
#include <string>

#include "korvane/generated/bridge_scripts.h"
#include "korvane/generated/config.h"
#include "korvane/generated/permissions.h"
#include "korvane/shell/semver.h"

namespace korvane {

shell::AppContext generated_context(shell::EmbeddedAssets assets) {
  // The shell keeps no version, but one that is not a semantic version stops the program here.
  auto version = shell::SemVer::parse(generated::VERSION);
  if (!version)
    throw std::runtime_error("the configured version is not a semantic version: " + version.error().message);

  shell::AppContext context;
  context.config = shell::AppConfig{
      .product_name = std::string(generated::PRODUCT_NAME),
      .identifier = std::string(generated::IDENTIFIER),
      .global_bridge = generated::GLOBAL_BRIDGE,
  };
  context.default_window_icon = generated::default_window_icon();
  // The asset store is built from the catalogue value that the caller passed in.
  context.assets = std::make_unique<shell::AssetStore>(assets);
  // The authority pairs the generated permission catalogue with window "main"'s capability.
  context.authority =
      shell::new_access_authority(generated::permission_catalogue(), generated::main_window_capability());
  const auto scripts = generated::bridge_scripts();
  // Copies the generated bridge scripts into the context's own container, so the context holds
  // them itself.
  context.bridge_scripts.assign(scripts.begin(), scripts.end());
  return context;
}

}  // namespace korvane
