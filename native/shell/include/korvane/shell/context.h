// What the shell is handed about the application when it starts: the settings it acts on, the
// store its pages are served from, the bridge's access authority and scripts, the window icon.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/acl.h"
#include "korvane/shell/assets.h"
#include "korvane/shell/image.h"

namespace korvane::shell {

struct AppConfig {
  std::string product_name;    // the windows' program class
  std::string identifier;      // names the data and cache folders and the keyring's schema
  bool global_bridge = false;  // the pages get the bridge object and its plug-in scripts
};

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetStore> assets;
  std::unique_ptr<AccessAuthority> authority;
  ImageView default_window_icon;
  std::vector<std::string_view> bridge_scripts;  // the bridge, global-shortcut, URL opener
};

}  // namespace korvane::shell
