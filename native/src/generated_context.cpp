#include "generated_context.h"

#include <stdexcept>
#include <string>

#include "korvane/generated/bridge_scripts.h"
#include "korvane/generated/config.h"
#include "korvane/generated/permissions.h"

namespace korvane {

shell::AppContext generated_context(shell::EmbeddedAssets assets) {
  shell::AppConfig config;
  config.product_name = std::string(generated::PRODUCT_NAME);
  config.version = std::string(generated::VERSION);
  config.identifier = std::string(generated::IDENTIFIER);
  config.frontend_dist = std::filesystem::path(std::string(generated::FRONTEND_DIST));
  config.bundle_icons.assign(generated::BUNDLE_ICONS.begin(), generated::BUNDLE_ICONS.end());
  config.global_bridge = generated::GLOBAL_BRIDGE;
  for (const auto& w : generated::WINDOWS)
    config.windows.push_back({std::string(w.label), std::string(w.page)});
  if (generated::CSP) config.csp = std::string(*generated::CSP);

  auto store = std::make_unique<shell::AssetStore>(assets);

  auto version = shell::SemVer::parse(generated::VERSION);
  if (!version)
    throw std::runtime_error("the configured version is not a semantic version: " + version.error().message);
  shell::AppIdentity identity{
      .app_name = std::string(generated::PRODUCT_NAME),
      .version = *version,
      .authors = std::string(generated::AUTHORS),
      .description = std::string(generated::DESCRIPTION),
      .package_name = std::string(generated::PACKAGE_NAME),
  };

  auto authority =
      shell::new_access_authority(generated::permission_catalogue(), generated::main_window_capability());

  shell::AppContext context;
  context.config = std::move(config);
  context.default_window_icon = generated::default_window_icon();
  context.assets = std::move(store);
  context.identity = std::move(identity);
  context.authority = std::move(authority);
  const auto scripts = generated::bridge_scripts();
  context.bridge_scripts.assign(scripts.begin(), scripts.end());
  return context;
}

}  // namespace korvane
