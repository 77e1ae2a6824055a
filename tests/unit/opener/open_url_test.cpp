// The opener's page commands as core decides them: what goes to the system, and each refusal
// byte for byte, in the order the checks are made.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvane/shell/url_opener.h"

namespace korvane::shell {
namespace {

// Rejection texts name the command, so this name appears inside the expected strings.
const std::string CMD = "plugin:url-opener|open_url";

// What a decision came to, as one text: "ok <value>" or "err <rejection>".
std::string shown(const OpenerDecision<std::string>& d) { return d ? "ok " + *d : "err " + d.error(); }
std::string shown(const OpenerDecision<std::vector<std::string>>& d) {
  return d ? "ok " + Json(*d).dump() : "err " + d.error();
}

// Allows https and mailto addresses but denies one https host; the rows show the deny entry wins
// over the broader allow.
GrantedScope web_and_mail() {
  GrantedScope scope;
  scope.allow_entries = {Json{{"url", "https://*"}}, Json{{"url", "mailto:*"}}};
  scope.deny_entries = {Json{{"url", "https://blocked.example/*"}}};
  return scope;
}

// The rows fix the order of checks: reading "url", then any non-null "with" (an empty one too, and
// ahead of the NUL that follows it in one row), then control characters such as tab and DEL, then
// the length, then the scope, and last the URI syntax. A null scope refuses every address.
// Non-ASCII text that is not a control character passes.
TEST(OpenUrlDecision, OpensOnlyWhatEveryCheckLetsThroughAndNamesTheFirstThatFails) {
  const GrantedScope scope = web_and_mail();
  const std::string url_args = "err invalid args `url` for command `" + CMD + "`: ";
  const std::string missing_url = url_args + "command " + CMD + " missing required key url";
  const std::string chosen = "err opening with a chosen program is not supported";
  const std::string control = "err Not allowed to open url: the address holds a control character";
  const std::string too_long = "err Not allowed to open url: the address is longer than 65536 bytes";
  const std::string https = "https://a.example/";
  struct Case {
    Json args;
    const GrantedScope* scope;
    std::string want;
    bool uri_asked;  // the URI check is asked only of an address every other check let through
  };
  const std::vector<Case> cases = {
      {{{"url", https + "x"}}, &scope, "ok " + https + "x", true},
      {{{"url", "mailto:help@a.example"}, {"with", nullptr}}, &scope, "ok mailto:help@a.example", true},
      {{{"url", https + std::string(MAX_ADDRESS_LENGTH - https.size(), 'x')}},
       &scope,
       "ok " + https + std::string(MAX_ADDRESS_LENGTH - https.size(), 'x'),
       true},
      // The argument first, then the program, then the address, then the scope and the syntax.
      {Json::object(), &scope, missing_url, false},
      {{{"with", "xdg-open"}}, &scope, missing_url, false},
      {Json::array({https}), &scope, missing_url, false},
      {{{"url", 5}}, &scope, url_args + "invalid type: integer `5`, expected a string", false},
      {{{"url", https}, {"with", "firefox"}}, &scope, chosen, false},
      {{{"url", https}, {"with", ""}}, &scope, chosen, false},
      {{{"url", std::string("https://a.example/\0x", 20)}, {"with", "sh"}}, &scope, chosen, false},
      {{{"url", std::string("https://a.example/\0file:///etc/passwd", 37)}}, &scope, control, false},
      {{{"url", https + "tab\there"}}, &scope, control, false},
      {{{"url", https + "\xc2\x85"}}, &scope, control, false},
      {{{"url", "file:///etc/passwd\x7f"}}, &scope, control, false},
      {{{"url", https + std::string(MAX_ADDRESS_LENGTH - https.size() + 1, 'x')}}, &scope, too_long, false},
      {{{"url", "file:///etc/passwd"}}, &scope, "err Not allowed to open url file:///etc/passwd", false},
      {{{"url", "https://blocked.example/x"}},
       &scope,
       "err Not allowed to open url https://blocked.example/x",
       false},
      {{{"url", https + "x"}}, nullptr, "err Not allowed to open url " + https + "x", false},
      {{{"url", https + "not a uri"}}, &scope, "err Not allowed to open url " + https + "not a uri", true},
      {{{"url", https + "\xc3\xa9"}}, &scope, "ok " + https + "\xc3\xa9", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // Records each address it is asked about and rejects any with a space, so "not a uri" passes
    // every other check and fails only here.
    const UriCheck is_uri = [&](const std::string& url) {
      asked.push_back(url);
      return url.find(' ') == std::string::npos;
    };
    EXPECT_EQ(shown(decide_open_url(c.args, CMD, c.scope, is_uri)), c.want) << c.args.dump().substr(0, 80);
    // The URI check must be made once for an address that reaches it and never for one refused
    // earlier.
    EXPECT_EQ(asked.size(), c.uri_asked ? 1u : 0u) << c.args.dump().substr(0, 80);
  }
}

// Paths are checked in order and the first failure decides; for each path the absolute check comes
// before the existence check, so "/home/u/gone" before "rel" reports a missing file, while the
// reverse order reports "rel".
TEST(RevealDecision, EveryPathInOrderMustBeAbsoluteAndExist) {
  const std::string reveal = "plugin:url-opener|reveal_item_in_dir";
  const std::string paths_args = "err invalid args `paths` for command `" + reveal + "`: ";
  const std::set<std::string> existing = {"/home/u/a.txt", "/home/u/dir"};
  const PathChecks checks{
      [](const std::string& p) { return p.starts_with('/'); },
      [&](const std::string& p) {
        // Fails the test if the existence check is ever asked about a relative path.
        EXPECT_TRUE(p.starts_with('/')) << "asked whether a relative path exists: " << p;
        return existing.contains(p);
      },
  };
  struct Case {
    Json args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{{"path", "/home/u/a.txt"}}, R"(ok ["/home/u/a.txt"])"},
      {{{"paths", Json::array({"/home/u/dir", "/home/u/a.txt"})}}, R"(ok ["/home/u/dir","/home/u/a.txt"])"},
      {{{"paths", Json::array({"/home/u/gone", "rel"})}}, "err no such file or folder: /home/u/gone"},
      {{{"paths", Json::array({"rel", "/home/u/gone"})}}, "err not an absolute path: rel"},
      {{{"paths", Json::array({"/home/u/a.txt", "./a.txt"})}}, "err not an absolute path: ./a.txt"},
      {{{"path", ""}}, "err not an absolute path: "},
      {Json::object(), paths_args + "command " + reveal + " missing required key paths"},
      {{{"paths", Json::array()}}, paths_args + "no path given"},
      {{{"paths", Json::array({"/home/u/a.txt", 1})}}, paths_args + "every path must be a string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(decide_reveal(c.args, reveal, checks)), c.want) << c.args.dump();
}

// Each message ends with the system's reason when there is one, else with its own fixed reason.
TEST(OpenerTexts, SayWhatFailedWithTheSystemsReasonOrTheirOwn) {
  const std::pair<std::string, std::string> rows[] = {
      {open_failed_message("x:y", "Operation not supported"), "cannot open x:y: Operation not supported"},
      {open_failed_message("x:y", std::nullopt), "cannot open x:y: no application to open it"},
      {show_failed_message("/a b", "No such method"), "cannot show /a b: No such method"},
      {show_failed_message("/a b", std::nullopt), "cannot show /a b: no application for folders"},
      {unopenable_address_message("the address holds a control character"),
       "cannot open the address: the address holds a control character"},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace korvane::shell
