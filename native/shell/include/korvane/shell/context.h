// Everything the shell needs to know about the application before it starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/acl.h"
#include "korvane/shell/assets.h"
#include "korvane/shell/error.h"
#include "korvane/shell/image.h"

namespace korvane::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build metadata, empty when none
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

struct WindowConfig {
  std::string label;
  std::string page;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::filesystem::path frontend_dist;
  std::vector<std::string> bundle_icons;
  bool global_bridge = false;
  std::vector<WindowConfig> windows;   // windows made at start (none in this program)
  std::optional<std::string> csp;      // content-security policy (none)
  std::optional<std::string> dev_url;  // development server (none)
};

struct AppIdentity {
  std::string app_name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetStore> assets;
  AppIdentity identity;
  std::unique_ptr<AccessAuthority> authority;
  ImageView default_window_icon;
  std::vector<std::string_view> bridge_scripts;  // core, global-shortcut, URL opener
};

}  // namespace korvane::shell
