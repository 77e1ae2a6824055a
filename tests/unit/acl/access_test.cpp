// The access check of every bridge call against the real table of window "main".
#include <gtest/gtest.h>

#include "korvane/generated/permissions.h"

namespace {

using namespace korvane::shell;

const AccessAuthority& authority() {
  static const auto a = new_access_authority(korvane::generated::permission_catalogue(),
                                             korvane::generated::main_window_capability());
  return *a;
}

Caller own_page(std::string window = "main") { return Caller{std::string(APP_ORIGIN), true, window}; }
Caller foreign_page(std::string origin = "http://127.0.0.1:8787") {
  return Caller{std::move(origin), false, "main"};
}

struct Case {
  const char* what;
  std::string command;
  Caller caller;
  bool allowed;
  std::size_t entries = 0;
};

TEST(AccessCheck, TableOfCalls) {
  const Case cases[] = {
      {"full-screen query", "plugin:window|is_fullscreen", own_page(), true, 2},
      {"full-screen setter", "plugin:window|set_fullscreen", own_page(), true, 1},
      {"url opener", "plugin:url-opener|open_url", own_page(), true, 1},
      {"reveal", "plugin:url-opener|reveal_item_in_dir", own_page(), true, 1},
      {"app command at own origin", "greet", own_page(), true, 0},
      {"app command in another window", "store_app_url", own_page("other"), true, 0},
      {"unknown app command at own origin (dispatcher says not found)", "no_such", own_page(), true, 0},
      {"set_size", "plugin:window|set_size", own_page(), false},
      {"close", "plugin:window|close", own_page(), false},
      {"webview zoom", "plugin:webview|set_webview_zoom", own_page(), false},
      {"shortcut register", "plugin:global-shortcut|register", own_page(), false},
      {"open_path", "plugin:url-opener|open_path", own_page(), false},
      {"window Main", "plugin:window|is_fullscreen", own_page("Main"), false},
      {"window main2", "plugin:window|set_fullscreen", own_page("main2"), false},
      {"window mai", "plugin:window|set_fullscreen", own_page("mai"), false},
      {"other origin, built-in", "plugin:window|is_fullscreen", foreign_page(), false},
      {"other origin, opener", "plugin:url-opener|open_url", foreign_page("https://quillmere.example"),
       false},
      {"other origin, app command", "greet", foreign_page(), false},
      {"other origin, app command", "check_auth_result", foreign_page("null"), false},
      {"no origin at all", "store_app_url", foreign_page(""), false},
      {"prefix lookalike is a built-in", "plugin:window|is_fullscreen ", own_page(), false},
      {"case differs", "Plugin:window|is_fullscreen", own_page(), true, 0},
  };
  for (const auto& c : cases) {
    auto r = authority().check(c.command, c.caller);
    if (c.allowed) {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
      EXPECT_EQ(r->size(), c.entries) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message, "Command " + c.command + " not allowed by ACL") << c.what;
    }
  }
}

TEST(AccessCheck, WebviewPatternsAndDeniedEntries) {
  MainWindowCapability cap;
  GrantedCommand by_webview;
  by_webview.webview_patterns.push_back(*WildcardPattern::compile("panel-*"));
  cap.allowed_commands["plugin:window|title"].push_back(by_webview);
  GrantedCommand remote;
  remote.context.local = false;
  remote.context.remote_url = *WildcardPattern::compile("https://*.example");
  remote.window_patterns.push_back(*WildcardPattern::compile("main"));
  cap.allowed_commands["plugin:window|theme"].push_back(remote);
  cap.allowed_commands["plugin:window|close"].push_back(by_webview);
  cap.denied_commands["plugin:window|close"].push_back(by_webview);
  cap.checks_app_commands = true;
  auto a = new_access_authority({}, std::move(cap));

  Caller panel{std::string(APP_ORIGIN), true, "panel-1"};  // a window (and its web view) "panel-1"
  EXPECT_TRUE(a->check("plugin:window|title", panel));
  EXPECT_FALSE(a->check("plugin:window|title", own_page()));
  EXPECT_FALSE(a->check("plugin:window|close", panel)) << "denied wins over allowed";
  EXPECT_TRUE(a->check("plugin:window|theme", foreign_page("https://quillmere.example")));
  EXPECT_FALSE(a->check("plugin:window|theme", foreign_page("http://quillmere.example")));
  EXPECT_FALSE(a->check("plugin:window|theme", own_page())) << "a remote entry is not a local one";
  auto app = a->check("greet", own_page());
  ASSERT_FALSE(app) << "checked application commands need an entry";
  EXPECT_EQ(app.error().message, "Command greet not allowed by ACL");
}

TEST(UrlOpenerScope, DenyFirstThenTheFourSchemes) {
  const GrantedScope* scope = authority().global_scope("url-opener");
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(authority().global_scope("global-shortcut"), nullptr);
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"https://quillmere.example/help", true},
      {"http://127.0.0.1:8787/", true},
      {"mailto:support@quillmere.example", true},
      {"tel:+15550100", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://quillmere.example", false},
      {"ftp://quillmere.example", false},
      {"https:", false},
      {"", false},
      {"data:text/html,hi", false},
      {" https://quillmere.example", false},
  };
  for (const auto& r : rows) EXPECT_EQ(url_scope_allows(scope, r.url), r.allowed) << r.url;

  GrantedScope with_deny = *scope;
  with_deny.deny_entries.push_back(Json{{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(url_scope_allows(&with_deny, "https://blocked.example/x"));
  EXPECT_TRUE(url_scope_allows(&with_deny, "https://open.example/x"));
  EXPECT_FALSE(url_scope_allows(nullptr, "https://open.example/x"));
}

// Addresses as the engine hands them to the asset scheme (as written: the scheme is not a special
// one, so nothing is lower-cased or dropped, only an empty port).
TEST(AppAddress, OnlyTheExactOriginIsTheApplications) {
  const std::pair<std::string_view, bool> rows[] = {
      {"korvane://localhost", true},
      {"korvane://localhost/", true},
      {"korvane://localhost/font/Login/Header.otf", true},
      {"korvane://localhost?x=1", true},
      {"korvane://localhost#top", true},
      {"korvane://localhost:1234/index.html", false},
      {"korvane://localhost:/index.html", false},
      {"korvane://user@localhost/index.html", false},
      {"korvane://user:secret@localhost/index.html", false},
      {"korvane://LOCALHOST/index.html", false},
      {"KORVANE://localhost/index.html", false},
      {"korvane://localhost./index.html", false},
      {"korvane://localhost%2E/index.html", false},
      {"korvane://localhostx/index.html", false},
      {"korvane://127.0.0.1/index.html", false},
      {"korvane:///index.html", false},
      {"korvane:/index.html", false},
      {"korvane-ipc://localhost/greet", false},
      {"http://localhost/index.html", false},
      {"", false},
  };
  for (const auto& [address, own] : rows) EXPECT_EQ(is_app_address(address), own) << address;
}

}  // namespace
