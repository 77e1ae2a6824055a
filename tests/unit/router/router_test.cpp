// The script bridge's router against a fake transport: the order of its checks, its refusals
// byte for byte, where each command goes, and the one reply of every call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes.h"
#include "korvane/shell/acl.h"
#include "korvane/shell/router.h"

namespace korvane::shell {
namespace {

using namespace korvane::fakes;

// OWN is the origin the router treats as the application's own pages. OTHER is a loopback HTTP
// origin that the cases below refuse at the access check, even for commands granted to window
// "main".
const std::string OWN = "korvane://localhost";
const std::string OTHER = "http://127.0.0.1:8798";

// The handler is a plain function, as the application's is; what it does comes from here.
std::function<bool(CommandRequest)> app_commands;
// The router keeps a plain function pointer, so tests change behaviour by swapping app_commands.
// It must be set before any call reaches the handler: SetUp sets it and TearDown empties it, and
// calling an empty std::function throws.
bool test_handler(CommandRequest request) { return app_commands(std::move(request)); }

// A request that a test keeps after its handler returned.
std::optional<CommandRequest> kept;

// Grants `keys` to local pages of window "main".
MainWindowCapability granting(const std::vector<std::string>& keys) {
  // Each key gets one GrantedCommand limited to windows matching "main", so the same command from
  // window "side" is refused, as one of the cases shows.
  MainWindowCapability capability;
  for (const auto& key : keys) {
    GrantedCommand entry;
    entry.window_patterns.push_back(*WildcardPattern::compile("main"));
    // operator[] creates the key's list on first use. A key named twice would get a second entry
    // rather than replace the first.
    capability.allowed_commands[key].push_back(std::move(entry));
  }
  return capability;
}

// Each test gets a fake runtime with windows "main" and "side", a plugin named "probe", an
// authority granting a fixed set of commands, and a router over all three.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering the probe makes "plugin:probe|…" names reach it.
    runtime->plugins.push_back(&probe);
    // Starting "side" as fullscreen lets is_fullscreen with label "side" read true, and lets the
    // one allowed set_fullscreen be seen to change it.
    side->fullscreen = true;
    // "echo" answers with what it was given; every other name is not the application's.
    app_commands = [](CommandRequest request) {
      // Returning false hands the name back to the router, which then answers "Command <name> not
      // found".
      if (request.name() != "echo") return false;
      auto window = request.window();
      // The reply echoes the arguments and the calling window's label, or "none", so tests can see
      // what the handler was given.
      request.resolve(Json{{"args", request.args()}, {"window", window ? (*window)->label() : "none"}});
      return true;
    };
  }
  // Clearing the globals keeps a request from one test out of the next. Resetting `kept` destroys
  // any held request, which the last test shows is then rejected.
  void TearDown() override {
    app_commands = nullptr;
    kept.reset();
  }

  // One call through `through`; `window` empty: the calling web view belongs to no window.
  std::shared_ptr<FakeCallTransport> call(const CommandRouter& through, std::string command, std::string body,
                                          const std::string& origin, const std::string& window) {
    auto transport = std::make_shared<FakeCallTransport>(std::move(body));
    // configure runs before routing so that read errors or size flags on the transport are in
    // place before the router would read the body.
    configure(*transport);
    through.route(
        IncomingCall{std::move(command), origin, window.empty() ? nullptr : runtime->get_window(window)},
        transport);
    // The transport is returned so the test can inspect its replies, body reads and posted tasks.
    return transport;
  }
  // Defaults to the fixture's router, an empty JSON object, the own origin and window "main".
  std::shared_ptr<FakeCallTransport> call(std::string command, std::string body = "{}",
                                          const std::string& origin = OWN,
                                          const std::string& window = "main") {
    return call(router, std::move(command), std::move(body), origin, window);
  }

  // Tests replace this to set transport fields. The body-size test captures its loop variable by
  // reference and resets it afterwards.
  std::function<void(FakeCallTransport&)> configure = [](FakeCallTransport&) {};
  // Members initialise in declaration order, and each builds on the ones before it: the runtime
  // needs the log, the windows need the runtime, and the router needs the authority's address.
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(log);
  std::shared_ptr<FakeWindow> main = runtime->add_window("main");
  std::shared_ptr<FakeWindow> side = runtime->add_window("side");
  FakePlugin probe{"probe"};
  // Granted but unserved names are deliberate. "plugin:nobar" has no bar and "plugin:absent|run"
  // names no plugin, so both are not found. plugin:window|set_size and
  // plugin:global-shortcut|register are not granted, so they are refused.
  AccessAuthority authority{{},
                            granting({"plugin:window|is_fullscreen", "plugin:window|set_fullscreen",
                                      "plugin:window|close", "plugin:app|version", "plugin:nobar",
                                      "plugin:probe|run", "plugin:probe|other", "plugin:absent|run"})};
  CommandRouter router{runtime->handle(), &authority, test_handler};
};

// Every call is expected to end with exactly one reply, so replies are compared with a one-element
// list.
std::vector<std::string> one(std::string reply) { return {std::move(reply)}; }

TEST_F(RouterTest, RefusesAndRoutesEachCallWithItsOwnReply) {
  struct Case {
    std::string command;
    std::string body;
    std::string reply;
    // False means the refusal came before the body was read: a missing window, or an origin,
    // window or name the authority does not allow.
    bool body_read = true;  // false: refused before the body was looked at
    std::string origin = OWN;
    std::string window = "main";
  };
  // Both label cases share this type-error text.
  const std::string label_5 = "invalid type: integer `5`, expected a string";
  const std::vector<Case> cases = {
      // A calling window, then the access check, both before the body is read.
      {"echo", "{}", "err the calling web view belongs to no window", false, OWN, ""},
      {"echo", "not json", "err Command echo not allowed by ACL", false, OTHER},
      {"plugin:window|set_size", "not json", "err Command plugin:window|set_size not allowed by ACL", false},
      {"plugin:window|is_fullscreen", "{}", "err Command plugin:window|is_fullscreen not allowed by ACL",
       false, OTHER},
      {"plugin:window|is_fullscreen", "{}", "err Command plugin:window|is_fullscreen not allowed by ACL",
       false, OWN, "side"},
      {"plugin:global-shortcut|register", "{}",
       "err Command plugin:global-shortcut|register not allowed by ACL", false},
      // The body's JSON, before the name is looked at.
      {"echo", R"({"name":)", "err invalid args for command `echo`: the body is not JSON"},
      {"nothing", "nope", "err invalid args for command `nothing`: the body is not JSON"},
      {"echo", " ", "err invalid args for command `echo`: the body is not JSON"},
      {"echo", R"({"a":1} {"b":2})", "err invalid args for command `echo`: the body is not JSON"},
      {"echo", "\"\xff\"", "err invalid args for command `echo`: the body is not JSON"},
      // Who serves a name.
      {"echo", "", R"(ok {"args":{},"window":"main"})"},
      {"echo", R"({"a":[1,"x"]})", R"(ok {"args":{"a":[1,"x"]},"window":"main"})"},
      {"echo", "[1]", R"(ok {"args":[1],"window":"main"})"},
      {"echo", "null", R"(ok {"args":null,"window":"main"})"},
      {"nothing", "{}", "err Command nothing not found"},
      {"Echo", "{}", "err Command Echo not found"},
      {"plugin:nobar", "{}", "err Command plugin:nobar not found"},
      {"plugin:app|version", "{}", "err plugin:app|version not supported"},
      {"plugin:window|close", "{}", "err plugin:window|close not supported"},
      {"plugin:absent|run", "{}", "err Command plugin:absent|run not found"},
      {"plugin:probe|other", "{}", "err plugin:probe|other not supported"},
      // The window built-ins, whose argument texts name the command without its module.
      {"plugin:window|is_fullscreen", "{}", "ok false"},
      {"plugin:window|is_fullscreen", "", "ok false"},
      {"plugin:window|is_fullscreen", R"({"label":null})", "ok false"},
      {"plugin:window|is_fullscreen", R"({"label":"side"})", "ok true"},
      {"plugin:window|is_fullscreen", R"({"label":"other"})", "err window `other` not found"},
      {"plugin:window|is_fullscreen", R"({"label":5})",
       "err invalid args `label` for command `is_fullscreen`: " + label_5},
      {"plugin:window|set_fullscreen", R"({"label":5,"value":"x"})",
       "err invalid args `label` for command `set_fullscreen`: " + label_5},
      {"plugin:window|set_fullscreen", "{}",
       "err invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key "
       "value"},
      {"plugin:window|set_fullscreen", "[true]",
       "err invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key "
       "value"},
      {"plugin:window|set_fullscreen", R"({"value":"yes"})",
       "err invalid args `value` for command `set_fullscreen`: invalid type: string, expected a boolean"},
      {"plugin:window|set_fullscreen", R"({"value":null})",
       "err invalid args `value` for command `set_fullscreen`: invalid type: null, expected a boolean"},
      {"plugin:window|set_fullscreen", R"({"value":false,"label":"side"})", "ok null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body + " from " + c.origin + " in " + c.window);
    // The SCOPED_TRACE line names the failing row by command, body, origin and window.
    auto transport = call(c.command, c.body, c.origin, c.window);
    EXPECT_EQ(transport->replies(), one(c.reply));
    EXPECT_EQ(transport->body_reads, c.body_read ? 1 : 0);
    // Every reply here is given synchronously on the calling thread, so nothing is ever posted to
    // the main loop.
    EXPECT_TRUE(transport->posted.empty());
  }
  // SetUp made "side" fullscreen; only the last row, set_fullscreen false with label "side", could
  // clear it.
  EXPECT_FALSE(side->fullscreen);  // the one set_fullscreen that was let through ran
  // The probe received only the part after the bar, and only for the one row addressed to it that
  // was allowed.
  EXPECT_EQ(probe.commands, std::vector<std::string>{"other"});
}

// The size check comes before the JSON parse, as "nothing" shows by failing on size rather than
// name. A read error wins over the size flag. A refused command never touches the body, even one
// that would fail to read.
TEST_F(RouterTest, ChecksTheBodyBeforeItsJsonAndOnlyOnceTheCallIsAllowed) {
  struct Case {
    std::string command;
    std::optional<std::string> read_error;
    bool too_large;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"echo", std::nullopt, true, "err the arguments are larger than the bridge takes"},
      {"nothing", std::nullopt, true, "err the arguments are larger than the bridge takes"},
      {"echo", "stream closed", false, "err cannot read the arguments: stream closed"},
      {"echo", "stream closed", true, "err cannot read the arguments: stream closed"},
      {"echo", unknown_read_failure(), false, "err cannot read the arguments: read failed"},
      {"plugin:window|set_size", "stream closed", true,
       "err Command plugin:window|set_size not allowed by ACL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.read_error.value_or("") + (c.too_large ? " too large" : ""));
    // Captures `c` by reference, which is valid only during this iteration; the reset below drops
    // the dangling capture before the next call.
    configure = [&](FakeCallTransport& t) {
      t.read_error = c.read_error;
      t.too_large = c.too_large;
    };
    auto transport = call(c.command, "not json");
    EXPECT_EQ(transport->replies(), one(c.reply));
  }
  configure = [](FakeCallTransport&) {};
  // The router asks the transport for a limit of 16 << 20 = 16,777,216 bytes.
  EXPECT_EQ(call("echo")->limit_asked, std::size_t{16} << 20);
}

// With a null authority, only the own origin may reach the application's handler, from any window
// including "side". Other or empty origins are refused. The window built-ins are refused outright,
// without reading the body.
TEST_F(RouterTest, WithoutAnAuthorityOnlyTheOwnPagesReachTheApplicationsCommands) {
  const CommandRouter open{runtime->handle(), nullptr, test_handler};
  EXPECT_EQ(call(open, "echo", "{}", OWN, "side")->replies(), one(R"(ok {"args":{},"window":"side"})"));
  EXPECT_EQ(call(open, "echo", "{}", OTHER, "main")->replies(), one("err Command echo not allowed by ACL"));
  EXPECT_EQ(call(open, "echo", "{}", "", "main")->replies(), one("err Command echo not allowed by ACL"));
  auto builtin = call(open, "plugin:window|is_fullscreen", "{}", OWN, "main");
  EXPECT_EQ(builtin->replies(), one("err Command plugin:window|is_fullscreen not allowed by ACL"));
  EXPECT_EQ(builtin->body_reads, 0);

  // A router without a handler answers application names as not found.
  const CommandRouter no_handler{runtime->handle(), &authority, nullptr};
  EXPECT_EQ(call(no_handler, "echo", "{}", OWN, "main")->replies(), one("err Command echo not found"));
}

TEST_F(RouterTest, EveryCallGetsExactlyOneReply) {
  // The first answer wins: "twice" keeps its resolve. An answer stands even when the handler then
  // declines. A served but unanswered call gets the "ended without a reply" error. A throw is
  // caught by the guard, after which the router answers "not found".
  app_commands = [](CommandRequest request) {
    const std::string name = request.name();
    if (name == "twice") {
      request.resolve(1);
      request.reject("second");
      return true;
    }
    if (name == "answers_but_declines") {
      request.resolve("mine");
      return false;
    }
    if (name == "throws") throw std::runtime_error("handler failed");
    return name == "silent";  // served, never answered
  };
  // The probe rejects, then resolves, then declines; only its first answer reaches the page.
  probe.on_handle = [](std::string_view, CommandRequest& request) {
    request.reject("first");
    request.resolve(2);
    return false;  // and says it was not its own
  };
  std::vector<std::string> guarded;
  // The fourth argument wraps each handler invocation. This guard records the exception's message
  // instead of letting it leave route().
  const CommandRouter guarding{runtime->handle(), &authority, test_handler,
                               [&](const std::function<void()>& fn) {
                                 try {
                                   fn();
                                 } catch (const std::exception& e) {
                                   guarded.push_back(e.what());
                                 }
                               }};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"twice", "ok 1"},
      {"answers_but_declines", R"(ok "mine")"},
      {"silent", "err Command silent ended without a reply"},
      {"throws", "err Command throws not found"},
      {"plugin:probe|run", "err first"},
  };
  for (const auto& [command, reply] : cases) {
    SCOPED_TRACE(command);
    auto transport = call(guarding, command, "{}", OWN, "main");
    EXPECT_EQ(transport->replies(), one(reply));
    // All these answers are given on the calling thread, so nothing is posted.
    EXPECT_EQ(transport->run_posted(), 0u);
  }
  // Only the throwing handler reached the guard's catch.
  EXPECT_EQ(guarded, std::vector<std::string>{"handler failed"});

  // A plugin that claims the call but never answers gets the same "ended without a reply" error as
  // the application's handler.
  probe.on_handle = [](std::string_view, CommandRequest&) { return true; };
  EXPECT_EQ(call("plugin:probe|run")->replies(), one("err Command plugin:probe|run ended without a reply"));
}

// An answer given on another thread is posted: it is sent only when the posted task runs, and the
// transport is never written off the main thread.
TEST_F(RouterTest, AnAnswerFromAnotherThreadIsSentOnTheMainLoop) {
  // While the router still has the call, and after it is done with it.
  app_commands = [](CommandRequest request) {
    if (request.name() == "later") {
      kept.emplace(std::move(request));
      return true;
    }
    // The worker is joined before the handler returns, so the answer comes while the router still
    // holds the call, yet it is still posted rather than sent inline.
    std::thread([r = std::move(request)]() mutable { r.resolve("from a worker"); }).join();
    return true;
  };
  auto now = call("now");
  EXPECT_TRUE(now->replies().empty());
  EXPECT_EQ(now->run_posted(), 1u);
  EXPECT_EQ(now->replies(), one(R"(ok "from a worker")"));

  auto later = call("later");
  EXPECT_TRUE(later->replies().empty());
  EXPECT_TRUE(later->posted.empty());
  std::thread([] { kept->resolve("at last"); }).join();
  EXPECT_EQ(later->run_posted(), 1u);
  // Once answered, a later reject and the request's destruction post nothing more.
  kept->reject("too late");
  kept.reset();
  EXPECT_EQ(later->run_posted(), 0u);
  EXPECT_EQ(later->replies(), one(R"(ok "at last")"));
  EXPECT_EQ(later->sent_off_main, 0);
}

// Destroying an unanswered request rejects it. On the main thread the reply is sent at once; on
// another thread it is posted, like any answer.
TEST_F(RouterTest, ACallDroppedUnansweredIsRejectedWhereverItIsDropped) {
  app_commands = [](CommandRequest request) {
    kept.emplace(std::move(request));
    return true;
  };
  auto on_main = call("dropped_here");
  EXPECT_TRUE(on_main->replies().empty());
  kept.reset();
  EXPECT_EQ(on_main->replies(), one("err Command dropped_here ended without a reply"));

  auto elsewhere = call("dropped_elsewhere");
  std::thread([] { kept.reset(); }).join();
  EXPECT_TRUE(elsewhere->replies().empty());
  EXPECT_EQ(elsewhere->run_posted(), 1u);
  EXPECT_EQ(elsewhere->replies(), one("err Command dropped_elsewhere ended without a reply"));
  EXPECT_EQ(elsewhere->sent_off_main, 0);
}

}  // namespace
}  // namespace korvane::shell

namespace korvane::shell {
namespace {

// The checks run in this order: OPTIONS, then method, then command address. OPTIONS answers 204
// for local pages whatever the address, and 403 otherwise. The method comparison is
// case-sensitive, so "post" and "" get 405. A wrong method is reported before a non-command
// address. In every row the last field equals `local`.
TEST(BridgeRequestAnswerTest, PreflightMethodAndAddressBeforeAnyCall) {
  constexpr std::string_view TEXT = "text/plain; charset=utf-8";
  const struct {
    const char* method;
    bool local;
    bool command_address;
    std::optional<BridgeAnswer> answer;
  } cases[] = {
      {"OPTIONS", true, true, BridgeAnswer{204, "No Content", "text/plain", "", true}},
      {"OPTIONS", true, false, BridgeAnswer{204, "No Content", "text/plain", "", true}},
      {"OPTIONS", false, true, BridgeAnswer{403, "Forbidden", "text/plain", "", false}},
      {"GET", true, true,
       BridgeAnswer{405, "Method Not Allowed", TEXT, "the bridge takes POST requests only", true}},
      {"GET", false, true,
       BridgeAnswer{405, "Method Not Allowed", TEXT, "the bridge takes POST requests only", false}},
      {"post", true, true,
       BridgeAnswer{405, "Method Not Allowed", TEXT, "the bridge takes POST requests only", true}},
      {"", true, true,
       BridgeAnswer{405, "Method Not Allowed", TEXT, "the bridge takes POST requests only", true}},
      {"GET", true, false,
       BridgeAnswer{405, "Method Not Allowed", TEXT, "the bridge takes POST requests only", true}},
      {"POST", true, false, BridgeAnswer{400, "Bad Request", TEXT, "not a command address", true}},
      {"POST", false, false, BridgeAnswer{400, "Bad Request", TEXT, "not a command address", false}},
      // A call: the router checks who may make it.
      {"POST", true, true, std::nullopt},
      {"POST", false, true, std::nullopt},
  };
  // Each failing row is reported with its method and both flags.
  for (const auto& c : cases)
    EXPECT_EQ(bridge_request_answer(c.method, c.local, c.command_address), c.answer)
        << c.method << " local=" << c.local << " address=" << c.command_address;
}

}  // namespace
}  // namespace korvane::shell
