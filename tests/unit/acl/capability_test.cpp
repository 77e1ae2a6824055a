// The granted table of window "main": resolved here again from the data files, by the rules of the
// permission model, and compared with what the generator compiled in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "korvane/generated/permissions.h"

namespace {

using korvane::shell::Json;

Json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return Json::parse(in);
}

// A small resolver of its own: set references stand for their members, recursively; every reached
// allow permission appends one entry per command under "plugin:<module>|<command>".
struct Resolver {
  std::map<std::string, Json> manifests;  // key -> manifest file
  std::map<std::string, int> entries;     // command key -> number of entries
  std::map<std::string, std::vector<Json>> scopes;

  Resolver() {
    for (const auto& file : std::filesystem::directory_iterator(KORVANE_PERMISSIONS_DIR)) {
      Json m = read_json(file.path());
      manifests[m.at("manifest").get<std::string>()] = m;
    }
  }

  static std::string module_of(const std::string& key) {
    return key.starts_with("core:") ? key.substr(5) : key;
  }

  void reach(const std::string& key, const std::string& id) {
    const Json& m = manifests.at(key);
    if (id == "default") {
      for (const auto& member : m.at("default").at("members")) reach_member(key, member.get<std::string>());
      return;
    }
    for (const auto& p : m.at("permissions")) {
      if (p.at("identifier") != id) continue;
      for (const auto& c : p.value("commands_allow", Json::array()))
        ++entries["plugin:" + module_of(key) + "|" + c.get<std::string>()];
      for (const auto& s : p.value("scope_allow", Json::array())) scopes[key].push_back(s);
      return;
    }
    ADD_FAILURE() << "unresolved " << key << ":" << id;
  }

  void reach_member(const std::string& home, const std::string& ref) {
    auto colon = ref.rfind(':');
    if (colon == std::string::npos)
      reach(home, ref);
    else
      reach(ref.substr(0, colon), ref.substr(colon + 1));
  }
};

class Capability : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    resolver_ = new Resolver();
    const Json cap = read_json(KORVANE_CAPABILITY_FILE);
    for (const auto& ref : cap.at("permissions")) resolver_->reach_member("", ref.get<std::string>());
    table_ = new korvane::shell::MainWindowCapability(korvane::generated::main_window_capability());
  }
  static void TearDownTestSuite() {
    delete resolver_;
    delete table_;
  }
  static Resolver* resolver_;
  static korvane::shell::MainWindowCapability* table_;
};
Resolver* Capability::resolver_ = nullptr;
korvane::shell::MainWindowCapability* Capability::table_ = nullptr;

TEST_F(Capability, CompiledTableEqualsTheIndependentResolution) {
  std::map<std::string, int> compiled;
  for (const auto& [key, list] : table_->allowed_commands) compiled[key] = static_cast<int>(list.size());
  EXPECT_EQ(compiled, resolver_->entries);
}

TEST_F(Capability, NinetyFiveKeysNinetySixEntries) {
  std::size_t entries = 0;
  for (const auto& [key, list] : table_->allowed_commands) entries += list.size();
  EXPECT_EQ(table_->allowed_commands.size(), 95u);
  EXPECT_EQ(entries, 96u);
  EXPECT_EQ(table_->allowed_commands.at("plugin:window|is_fullscreen").size(), 2u);
  EXPECT_EQ(table_->allowed_commands.at("plugin:window|set_fullscreen").size(), 1u);
  EXPECT_TRUE(table_->denied_commands.empty());
  EXPECT_TRUE(table_->command_scopes.empty());
  EXPECT_FALSE(table_->checks_app_commands);

  std::map<std::string, int> per_module;
  for (const auto& [key, list] : table_->allowed_commands) ++per_module[key.substr(7, key.find('|') - 7)];
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 29},
                                                    {"url-opener", 2}}));
  for (const char* absent :
       {"plugin:window|set_size", "plugin:window|close", "plugin:webview|set_webview_zoom",
        "plugin:url-opener|open_path", "plugin:global-shortcut|register", "plugin:app|app_hide", "greet"})
    EXPECT_FALSE(table_->allowed_commands.contains(absent)) << absent;
}

TEST_F(Capability, EveryEntryIsLocalToWindowMain) {
  for (const auto& [key, list] : table_->allowed_commands) {
    for (const auto& e : list) {
      EXPECT_TRUE(e.context.local) << key;
      EXPECT_FALSE(e.context.remote_url) << key;
      ASSERT_EQ(e.window_patterns.size(), 1u) << key;
      EXPECT_EQ(e.window_patterns[0].text(), "main") << key;
      EXPECT_TRUE(e.webview_patterns.empty()) << key;
      EXPECT_FALSE(e.scope_ref) << key;
    }
  }
  const auto& twice = table_->allowed_commands.at("plugin:window|is_fullscreen");
  EXPECT_EQ(twice[0].window_patterns[0].text(), twice[1].window_patterns[0].text());
  EXPECT_EQ(twice[0].context.local, twice[1].context.local);
}

TEST_F(Capability, OneGlobalScopeForTheUrlOpener) {
  ASSERT_EQ(table_->global_scopes.size(), 1u);
  const auto& scope = table_->global_scopes.at("url-opener");
  EXPECT_TRUE(scope.deny_entries.empty());
  EXPECT_EQ(scope.allow_entries, resolver_->scopes.at("url-opener"));
  std::vector<Json> expected;
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) expected.push_back(Json{{"url", u}});
  EXPECT_EQ(scope.allow_entries, expected);
}

TEST_F(Capability, CatalogueEqualsTheDataFiles) {
  const auto catalogue = korvane::generated::permission_catalogue();
  ASSERT_EQ(catalogue.size(), resolver_->manifests.size());
  for (const auto& [key, file] : resolver_->manifests) {
    const auto& m = catalogue.at(key);
    std::vector<std::string> members;
    for (const auto& x : file.at("default").at("members")) members.push_back(x.get<std::string>());
    EXPECT_EQ(m.default_set->members, members) << key;
    ASSERT_EQ(m.permissions.size(), file.at("permissions").size()) << key;
    for (const auto& p : file.at("permissions")) {
      const auto& compiled = m.permissions.at(p.at("identifier").get<std::string>());
      EXPECT_EQ(compiled.commands_allow, p.value("commands_allow", std::vector<std::string>{})) << key;
      EXPECT_EQ(compiled.commands_deny, p.value("commands_deny", std::vector<std::string>{})) << key;
      EXPECT_EQ(compiled.scope_allow.has_value(), p.contains("scope_allow")) << key;
    }
  }
}

}  // namespace
