// The permission generator stops the build, with its reason, on data that breaks the rules.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "korvane/shell/json.h"
#include "temp_dir.h"

namespace {

using korvane::shell::Json;
namespace fs = std::filesystem;

// A minimal set that passes the generator. The core manifest's default set names
// core:demo:default. The demo manifest pairs allow and deny permissions for two commands. The
// capability "main" takes core:default. Each failing case starts from a fresh copy and breaks one
// thing.
struct Data {
  Json core = {{"manifest", "core"},
               {"default", {{"description", ""}, {"members", {"core:demo:default"}}}},
               {"permissions", Json::array()}};
  // Only "allow-do-it" is in the demo default set, so "undo" is reachable from no set the
  // capability takes.
  Json demo = {{"manifest", "core:demo"},
               {"default", {{"description", ""}, {"members", {"allow-do-it"}}}},
               {"permissions",
                {{{"identifier", "allow-do-it"}, {"commands_allow", {"do_it"}}},
                 {{"identifier", "deny-do-it"}, {"commands_deny", {"do_it"}}},
                 {{"identifier", "allow-undo"}, {"commands_allow", {"undo"}}},
                 {{"identifier", "deny-undo"}, {"commands_deny", {"undo"}}}}}};
  Json cap = {
      {"identifier", "main"}, {"local", true}, {"windows", {"main"}}, {"permissions", {"core:default"}}};
};

// status is the generator's exit code, or -1 when it did not exit normally. diagnostics is its
// standard error, and output is the generated source.
struct Outcome {
  int status;
  std::string diagnostics;
  std::string output;
};

// The three documents are written into a temporary directory named after the running test, then
// the generator runs through the shell with standard error sent to err.txt. A non-empty raw_demo
// is written verbatim in place of the demo manifest, which lets a test feed text that is not JSON.
Outcome run_generator(const Data& d, const std::string& raw_demo = "") {
  const korvane::test::TempDir temp(
      "perm-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  const fs::path& dir = temp.path();
  temp.write("core.json", d.core.dump());
  temp.write("core-demo.json", raw_demo.empty() ? d.demo.dump() : raw_demo);
  temp.write("cap.json", d.cap.dump());
  const std::string cmd = std::string(KORVANE_PYTHON) + " " + KORVANE_PERMISSIONS_GENERATOR +
                          " --capability " + (dir / "cap.json").string() + " --out " +
                          (dir / "out.cpp").string() + " " + (dir / "core.json").string() + " " +
                          (dir / "core-demo.json").string() + " 2>" + (dir / "err.txt").string();
  // std::system returns a wait status, not the exit code. The WIFEXITED/WEXITSTATUS pair below
  // decodes it.
  const int raw = std::system(cmd.c_str());
  // A file the run did not write opens as a failed stream and reads as an empty string.
  auto slurp = [&](const char* name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("err.txt"), slurp("out.cpp")};
}

TEST(PermissionGenerator, AcceptsWellFormedData) {
  auto r = run_generator(Data{});
  ASSERT_EQ(r.status, 0) << r.diagnostics;
  // "do_it" reaches the output through core:default → core:demo:default → allow-do-it.
  EXPECT_NE(r.output.find("\"plugin:demo|do_it\""), std::string::npos);
  EXPECT_EQ(r.output.find("\"plugin:demo|undo\""), std::string::npos) << "undo is not in the default set";
}

TEST(PermissionGenerator, RejectsBrokenData) {
  struct Case {
    const char* what;
    std::function<void(Data&)> breaks;
    const char* message;
  };
  // In the demo list, index 0 is allow-do-it, 1 is deny-do-it, 2 is allow-undo and 3 is deny-undo.
  // Each mutation below is written against those positions.
  const Case cases[] = {
      {"allow permission named after another command",
       [](Data& d) { d.demo["permissions"][0]["identifier"] = "allow-do-that"; },
       "so its identifier must be \"allow-do-it\""},
      {"identifier without allow-/deny-",
       [](Data& d) { d.demo["permissions"][0]["identifier"] = "grant-do-it"; },
       "must be \"allow-\" or \"deny-\""},
      {"deny permission that allows", [](Data& d) { d.demo["permissions"][1]["identifier"] = "deny-do-it2"; },
       "so its identifier must be \"deny-do-it\""},
      {"command without a deny permission", [](Data& d) { d.demo["permissions"].erase(3); },
       "command \"undo\" needs exactly one deny permission, has 0"},
      {"two commands in one permission",
       [](Data& d) {
         // A single permission now allows both "do_it" and "undo".
         d.demo["permissions"][0]["commands_allow"] = {"do_it", "undo"};
       },
       "names 2 commands"},
      {"default set with a deny permission",
       [](Data& d) { d.demo["default"]["members"].push_back("deny-undo"); },
       "names the deny permission \"deny-undo\""},
      {"member listed twice", [](Data& d) { d.demo["default"]["members"].push_back("allow-do-it"); },
       "lists member \"allow-do-it\" twice"},
      {"reference to a missing manifest",
       [](Data& d) { d.core["default"]["members"].push_back("core:nope:default"); },
       "names manifest \"core:nope\", which does not exist"},
      {"reference to a missing permission",
       [](Data& d) { d.core["default"]["members"].push_back("core:demo:allow-nothing"); },
       "does not resolve: manifest \"core:demo\" has no \"allow-nothing\""},
      {"capability reference that does not resolve",
       [](Data& d) { d.cap["permissions"].push_back("core:demo:allow-redo"); }, "has no \"allow-redo\""},
      {"unqualified capability reference", [](Data& d) { d.cap["permissions"].push_back("allow-undo"); },
       "must be qualified with a manifest key"},
      {"sets in a cycle", [](Data& d) { d.demo["default"]["members"].push_back("core:default"); }, "cycle"},
      {"duplicate manifest key", [](Data& d) { d.demo["manifest"] = "core"; }, "is also used by"},
      {"unknown field", [](Data& d) { d.demo["permissions"][0]["command"] = "do_it"; }, "unknown field"},
      {"scope and command together",
       [](Data& d) {
         // Adds a URL scope to a permission that already allows "do_it".
         d.demo["permissions"][0]["scope_allow"] = {{{"url", "*"}}};
       },
       "command scopes are not supported"},
  };
  // A new Data per case keeps one mutation from carrying into the next. Each case must exit with 1
  // and print the common prefix plus its own message.
  for (const auto& c : cases) {
    Data d;
    c.breaks(d);
    auto r = run_generator(d);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.diagnostics.find("korvane-permissions: error: "), std::string::npos) << c.what;
    EXPECT_NE(r.diagnostics.find(c.message), std::string::npos) << c.what << "\n" << r.diagnostics;
  }
  // The demo manifest is cut off mid-object, so it fails JSON parsing before any rule is checked.
  auto bad_json = run_generator(Data{}, "{\"manifest\": ");
  EXPECT_EQ(bad_json.status, 1);
  EXPECT_NE(bad_json.diagnostics.find("core-demo.json: cannot read the manifest"), std::string::npos)
      << bad_json.diagnostics;
}

}  // namespace
