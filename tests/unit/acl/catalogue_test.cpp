// The catalogue as compiled in: manifests, permission counts, default sets and byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "korvane/generated/permissions.h"

namespace {

using korvane::shell::PermissionCatalogue;
using korvane::shell::PermissionManifest;

// Built once on first call and kept for the rest of the test binary, so every test shares one
// catalogue and every reference returned here stays valid.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue c = korvane::generated::permission_catalogue();
  return c;
}

// Looks the manifest up through at() on the shared catalogue, so a key that is not there fails
// instead of yielding a default manifest.
const PermissionManifest& manifest(const std::string& key) { return catalogue().at(key); }

// Gives the identifiers in the order the permissions container iterates. ByteOrderOfIdentifiers
// relies on that order.
std::vector<std::string> identifiers(const PermissionManifest& m) {
  std::vector<std::string> ids;
  for (const auto& [id, p] : m.permissions) ids.push_back(id);
  return ids;
}

// If the identifier is absent, the EXPECT records a failure but the function still returns
// ids.size(). The caller's comparison then runs against that past-the-end position instead of
// stopping.
std::size_t index_of(const PermissionManifest& m, const std::string& id) {
  auto ids = identifiers(m);
  auto it = std::find(ids.begin(), ids.end(), id);
  EXPECT_NE(it, ids.end()) << id;
  return static_cast<std::size_t>(it - ids.begin());
}

// The expected list is in byte order. For example, "core" precedes "core:app" because it is a
// prefix of it, and every "core…" key precedes "global-shortcut" because 'c' < 'g'.
TEST(Catalogue, HoldsTwelveManifestsInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, m] : catalogue()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview",
                                            "core:window", "global-shortcut", "url-opener"}));
}

TEST(Catalogue, PermissionAndDefaultSetCounts) {
  struct Row {
    std::string key;
    std::size_t permissions, defaults;
  };
  // Each row gives a manifest key, its number of permissions and the number of members in its
  // default set.
  const Row rows[] = {{"core", 0, 9},           {"core:app", 30, 8},        {"core:event", 8, 4},
                      {"core:image", 10, 5},    {"core:menu", 44, 22},      {"core:path", 16, 8},
                      {"core:resources", 2, 1}, {"core:tray", 24, 12},      {"core:webview", 36, 4},
                      {"core:window", 156, 28}, {"global-shortcut", 10, 0}, {"url-opener", 7, 3}};
  std::size_t total = 0, core_seven = 0;
  for (const auto& r : rows) {
    const auto& m = manifest(r.key);
    EXPECT_EQ(m.permissions.size(), r.permissions) << r.key;
    // ASSERT stops this test before default_set is dereferenced on the next lines when a manifest
    // has none.
    ASSERT_TRUE(m.default_set) << r.key;
    EXPECT_EQ(m.default_set->identifier, "default") << r.key;
    EXPECT_EQ(m.default_set->description, "") << r.key;
    EXPECT_EQ(m.default_set->members.size(), r.defaults) << r.key;
    EXPECT_TRUE(m.permission_sets.empty()) << r.key;
    EXPECT_FALSE(m.global_scope_schema) << r.key;
    // "default" is reached only through default_set.
    EXPECT_FALSE(m.permissions.contains("default")) << r.key;
    // Over the twelve rows: 0+30+8+10+44+16+2+24+36+156+10+7 = 343, checked below.
    total += m.permissions.size();
  }
  // These are the seven manifests other than "core", "core:webview" and "core:window":
  // 30+8+10+44+16+2+24 = 134.
  for (const char* k :
       {"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray"})
    core_seven += manifest(k).permissions.size();
  EXPECT_EQ(total, 343u);
  EXPECT_EQ(core_seven, 134u);
}

TEST(Catalogue, EveryCommandHasOneAllowAndOneDenyPermission) {
  for (const auto& [key, m] : catalogue()) {
    std::multiset<std::string> allowed, denied;
    for (const auto& [id, p] : m.permissions) {
      // The map key must agree with the identifier stored inside the permission.
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description || p.platforms || p.permission_version || p.scope_deny) << key << " " << id;
      // A permission names at most one command. Zero is allowed, as for url-opener's scope-only
      // "allow-default-urls".
      EXPECT_LE(p.commands_allow.size() + p.commands_deny.size(), 1u) << key << " " << id;
      for (const auto& c : p.commands_allow) allowed.insert(c);
      for (const auto& c : p.commands_deny) denied.insert(c);
    }
    // Equal multisets mean each command appears as often in deny permissions as in allow
    // permissions.
    EXPECT_EQ(allowed, denied) << key;
    // No command repeats among the allows, so with the check above each command has exactly one
    // allow and exactly one deny.
    EXPECT_EQ(std::set<std::string>(allowed.begin(), allowed.end()).size(), allowed.size()) << key;
  }
  // Halving the permission counts gives 36/2 + 156/2 = 18 + 78 = 96.
  EXPECT_EQ(manifest("core:webview").permissions.size() / 2 + manifest("core:window").permissions.size() / 2,
            96u);
}

TEST(Catalogue, ByteOrderOfIdentifiers) {
  struct Row {
    std::string key, before, after;
  };
  // Each pair must come out in byte order. For example, "allow-set-max-size" precedes
  // "allow-set-maximizable" because, after "max", '-' (0x2D) sorts below 'i' (0x69).
  // "allow-remove" precedes "allow-remove-at" because it is a prefix.
  const Row rows[] = {
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"},
      {"core:tray", "allow-set-icon", "allow-set-icon-as-template"},
      {"core:tray", "allow-set-icon-as-template", "allow-set-icon-with-as-template"},
      {"core:window", "allow-set-max-size", "allow-set-maximizable"},
      {"core:window", "allow-set-min-size", "allow-set-minimizable"},
      {"core:window", "allow-is-maximizable", "allow-is-maximized"},
      {"core:window", "allow-set-size", "allow-set-size-constraints"},
      {"core:window", "allow-unminimize", "deny-activity-name"},
      {"global-shortcut", "allow-register", "allow-register-all"},
      {"url-opener", "allow-default-urls", "allow-open-path"},
  };
  // Each side is looked up separately. A missing identifier fails inside index_of and compares as
  // the end position.
  for (const auto& r : rows)
    EXPECT_LT(index_of(manifest(r.key), r.before), index_of(manifest(r.key), r.after))
        << r.key << ": " << r.before << " / " << r.after;
  // 'd' sorts below 'o' and 'r', so the scope permission leads url-opener's identifiers.
  EXPECT_EQ(identifiers(manifest("url-opener")).front(), "allow-default-urls");
}

// Members stay in their written order, not sorted: core's list starts with path and then event.
TEST(Catalogue, DefaultSetsKeepTheirMemberOrder) {
  EXPECT_EQ(manifest("core").default_set->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(manifest("core:app").default_set->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version",
                                      "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                      "allow-remove-listener", "allow-supports-multiple-windows"}));
  EXPECT_EQ(manifest("core:webview").default_set->members,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  EXPECT_EQ(manifest("url-opener").default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  const auto& window = manifest("core:window").default_set->members;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  // A fixed position pins the order in the middle of core:window's 28 members, not just its ends.
  EXPECT_EQ(window[6], "allow-is-fullscreen");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  // Only the member that reads fullscreen state is in the default set; setting fullscreen is not.
  EXPECT_EQ(std::count(window.begin(), window.end(), "allow-set-fullscreen"), 0);
}

TEST(Catalogue, ScopePermissionOfTheUrlOpener) {
  const auto& p = manifest("url-opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(p.commands_allow.empty());
  EXPECT_TRUE(p.commands_deny.empty());
  ASSERT_TRUE(p.scope_allow);
  std::vector<std::string> urls;
  // Every scope entry is an object with exactly one field, "url". get<std::string>() fails if that
  // field is not a string.
  for (const auto& e : *p.scope_allow) {
    EXPECT_EQ(e.size(), 1u);
    urls.push_back(e.at("url").get<std::string>());
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
