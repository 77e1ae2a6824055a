// The command dispatcher and the five command bodies, driven through the real request record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands.h"
#include "fakes.h"
#include "refresh.h"
#include "sign_in_clock.h"

namespace korvane {
namespace {

using namespace korvane::fakes;
using shell::Caller;
using shell::CommandRequest;
using shell::Json;
using shell::Reply;

// The result of one dispatched call. handled is the dispatcher's return value, and replies are
// those sent while dispatch ran.
struct Outcome {
  bool handled = false;
  std::vector<std::string> replies;  // "ok <compact JSON>" or "err <text>", in order
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Sign-in state lives in process-wide slots, so each test starts from the reset state. The URL
  // opener is registered so that open_in_browser reaches the fake, whose calls land in log.
  void SetUp() override {
    testing_clock::reset_slots();
    runtime->plugins.push_back(&opener);
  }

  // By default the caller is the local app origin, and its label matches the "main" window that
  // the request carries.
  Outcome call(std::string name, Json args, Caller caller = {"korvane://localhost", true, "main"}) {
    // The reply callback owns a shared copy of the outcome, so it stays valid however long the
    // request keeps the callback. Only replies sent before the dispatcher returns appear in the
    // returned copy.
    auto out = std::make_shared<Outcome>();
    CommandRequest request(std::move(name), std::move(args), std::move(caller), window, runtime->handle(),
                           [out](Reply reply) {
                             if (reply.fulfilled())
                               out->replies.push_back("ok " + reply.result().dump());
                             else
                               out->replies.push_back("err " + reply.rejection());
                           });
    // The dispatcher returns false for a name it does not know, and in that case no reply is sent.
    out->handled = command_dispatcher(std::move(request));
    return *out;
  }

  // These members are initialised in declaration order. runtime needs log, and window needs
  // runtime, so reordering these lines would use them before they exist.
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(log);
  std::shared_ptr<FakeWindow> window = runtime->add_window("main");
  FakeUrlOpener opener{log};
  testing_clock::ManualClock clock;
};

// One table row: the command name, its JSON arguments, whether it should be handled, and the
// single reply expected.
struct Case {
  std::string name;
  std::string args;  // JSON text
  bool handled;
  std::string reply;  // the one expected reply; empty when none
};

const std::string GREETING_SUFFIX = "! This greeting was sent from Korvane's native side!";

TEST_F(DispatcherTest, AnswersEachCaseWithExactlyTheDocumentedReply) {
  // Both texts follow the pattern "invalid args `<key>` for command `<name>`:" followed by either
  // a missing-key or an invalid-type reason.
  const std::string no_name =
      "err invalid args `name` for command `greet`: command greet missing required key name";
  const std::string bad_name = "err invalid args `name` for command `greet`: invalid type: ";
  const std::string hello = "ok \"Hello, ";
  const std::vector<Case> cases = {
      // Names are compared byte for byte: no case folding, trimming or prefix match.
      {"Greet", R"({"name":"Ann"})", false, ""},
      {"greet ", R"({"name":"Ann"})", false, ""},
      {" greet", R"({"name":"Ann"})", false, ""},
      {"greetx", R"({"name":"Ann"})", false, ""},
      {"gree", R"({"name":"Ann"})", false, ""},
      {"CHECK_AUTH_RESULT", "{}", false, ""},
      {"check_auth_result\n", "{}", false, ""},
      {"", "{}", false, ""},
      {"plugin:window|is_fullscreen", "{}", false, ""},
      // greet: a JSON string under "name", nothing else
      {"greet", R"({"name":"Ann"})", true, hello + "Ann" + GREETING_SUFFIX + "\""},
      {"greet", R"({"name":"","extra":1})", true, hello + GREETING_SUFFIX + "\""},
      {"greet", "{}", true, no_name},
      {"greet", R"({"Name":"Ann"})", true, no_name},
      {"greet", R"(["Ann"])", true, no_name},
      {"greet", R"("Ann")", true, no_name},
      {"greet", "null", true, no_name},
      {"greet", R"({"name":5})", true, bad_name + "integer `5`, expected a string"},
      {"greet", R"({"name":-3})", true, bad_name + "integer `-3`, expected a string"},
      {"greet", R"({"name":1.5})", true, bad_name + "floating point `1.5`, expected a string"},
      {"greet", R"({"name":true})", true, bad_name + "boolean `true`, expected a string"},
      {"greet", R"({"name":null})", true, bad_name + "null, expected a string"},
      {"greet", R"({"name":["Ann"]})", true, bad_name + "sequence, expected a string"},
      {"greet", R"({"name":{"first":"Ann"}})", true, bad_name + "map, expected a string"},
      // the others
      {"store_app_url", R"({"url":"korvane://localhost/index.html"})", true, "ok null"},
      {"store_app_url", R"({"url":""})", true, "ok null"},
      {"store_app_url", R"({"url":null})", true,
       "err invalid args `url` for command `store_app_url`: invalid type: null, expected a string"},
      {"store_app_url", R"(["korvane://localhost/index.html"])", true,
       "err invalid args `url` for command `store_app_url`: command store_app_url missing required key url"},
      {"get_current_url", "{}", true, R"(ok "korvane://localhost/index.html")"},
      {"get_current_url", "[1,2,3]", true, R"(ok "korvane://localhost/index.html")"},
      {"open_in_browser", R"({"url":"https://quillmere.example/desktop-auth.html"})", true, "ok null"},
      {"open_in_browser", R"({"app":5,"url":"https://quillmere.example/a"})", true, "ok null"},
      {"open_in_browser", R"({"app":5})", true,
       "err invalid args `url` for command `open_in_browser`: command open_in_browser missing required key "
       "url"},
      {"check_auth_result", "{}", true, "ok null"},
      {"check_auth_result", R"({"jwt":"forged"})", true, "ok null"},
  };
  // Each row is dispatched in a fresh call, and the trace names the row if an expectation fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    Outcome outcome = call(c.name, Json::parse(c.args));
    EXPECT_EQ(outcome.handled, c.handled);
    std::vector<std::string> expected;
    // An empty reply in the table means no reply at all, which is what an unhandled name must
    // give.
    if (!c.reply.empty()) expected.push_back(c.reply);
    EXPECT_EQ(outcome.replies, expected);
  }
}

TEST_F(DispatcherTest, UnknownNamesRunNoBody) {
  for (const char* name : {"Store_app_url", "store_app_url ", "open_in_browserx", "Check_auth_result"}) {
    SCOPED_TRACE(name);
    // A result is stored before each call, so a check_auth_result body that ran wrongly would take
    // it and the last check would fail.
    AUTH_RESULT.store(AuthResult{"tok", "a@b.example"});
    EXPECT_FALSE(call(name, Json{{"url", "https://x.example/"}}).handled);
    // An unhandled name must start no sign-in attempt, store no app URL, and leave the stored
    // result in place.
    EXPECT_FALSE(PENDING_SIGN_IN.take().deadline.has_value());
    EXPECT_EQ(APP_URL.take(), "");
    EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"tok", "a@b.example"}));
  }
  EXPECT_TRUE(log->calls().empty());
}

TEST_F(DispatcherTest, GreetInsertsTheNameUnchanged) {
  // Spaces, markup, quotes, a non-ASCII letter and a newline all pass through unchanged. Only the
  // JSON dump escapes them in the reply.
  const std::string name = "  <b>\"Zoë\"</b>\n";
  Outcome outcome = call("greet", Json{{"name", name}});
  EXPECT_EQ(outcome.replies,
            std::vector<std::string>{"ok " + Json("Hello, " + name + GREETING_SUFFIX).dump()});
}

TEST_F(DispatcherTest, StoreAppUrlReplacesTheTextAndARejectedCallKeepsIt) {
  call("store_app_url", Json{{"url", "korvane://localhost/index.html"}});
  call("store_app_url", Json{{"url", "korvane://localhost/home.html"}});
  // A null url and a missing url key are both rejected, and neither changes the stored text. The
  // last accepted value, home.html, is the one taken.
  call("store_app_url", Json{{"url", nullptr}});
  call("store_app_url", Json{{"href", "korvane://localhost/other.html"}});
  EXPECT_EQ(APP_URL.take(), "korvane://localhost/home.html");
  // take leaves the slot empty. An empty url is then stored as an empty string, which replaces
  // "sentinel" rather than being skipped.
  call("store_app_url", Json{{"url", ""}});
  APP_URL.store("sentinel");
  call("store_app_url", Json{{"url", ""}});
  EXPECT_EQ(APP_URL.take(), "");
}

TEST_F(DispatcherTest, StoreAppUrlStartsTheAttemptOnlyWhenItRuns) {
  // A url of 7 is rejected before the body runs, so no sign-in attempt starts. Only the accepted
  // call starts one.
  call("store_app_url", Json{{"url", 7}});
  EXPECT_FALSE(end_pending_sign_in());
  call("store_app_url", Json{{"url", "korvane://localhost/index.html"}});
  EXPECT_TRUE(end_pending_sign_in());
}

TEST_F(DispatcherTest, OpenInBrowserOpensWithTheDefaultHandlerAndIgnoresItsFailure) {
  // The opener is made to fail, yet the page still gets ok null and the sign-in attempt still
  // starts.
  opener.fail_open = true;
  Outcome outcome = call("open_in_browser",
                         Json{{"app", 5}, {"url", "https://quillmere.example/desktop-auth.html?port=9876"}});
  EXPECT_EQ(outcome.replies, std::vector<std::string>{"ok null"});
  EXPECT_EQ(log->calls(), std::vector<std::string>{
                              "opener:open_url(https://quillmere.example/desktop-auth.html?port=9876)"});
  EXPECT_TRUE(end_pending_sign_in());
}

TEST_F(DispatcherTest, OpenInBrowserWithABadAddressOpensNothingAndStartsNoAttempt) {
  using namespace std::string_literals;
  const std::string no_web = "not an absolute http or https address";
  const std::string control = "the address holds a control character";
  const std::string too_long = "the address is longer than 65536 bytes";
  const std::string long_tail(shell::MAX_ADDRESS_LENGTH - std::string_view("https://a.example/").size() + 1,
                              'x');
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::array(), "invalid type: sequence, expected a string"},
      {"file:///etc/passwd", no_web},
      {"FILE:///home/user/run.sh", no_web},
      {"javascript:alert(1)", no_web},
      {"data:text/html,<script>alert(1)</script>", no_web},
      {"smb://server/share", no_web},
      {"mailto:help@quillmere.example", no_web},
      {"/usr/bin/xterm", no_web},
      {"/home/user/", no_web},
      {"run.sh", no_web},
      {"", no_web},
      {"https:", no_web},
      {"https://", no_web},
      {"https:quillmere.example/", no_web},
      {"https:/quillmere.example/", no_web},
      {"https:///quillmere.example/", no_web},
      {"https:\\\\quillmere.example/", no_web},
      {"https:/\\quillmere.example/", no_web},
      {"https:\\/quillmere.example/", no_web},
      {"https://\\quillmere.example/", no_web},
      {"https://\\\\quillmere.example/", no_web},
      {"https:////quillmere.example/", no_web},
      {" https://quillmere.example/", no_web},
      {"httpx://quillmere.example/", no_web},
      {"http+s://quillmere.example/", no_web},
      {"ftp://quillmere.example/", no_web},
      {"wss://quillmere.example/", no_web},
      {"korvane://localhost/index.html", no_web},
      {"//quillmere.example/", no_web},
      {"quillmere.example:443/", no_web},
      {"https://:443/", no_web},
      {"https://?q", no_web},
      {"https://#f", no_web},
      {"https://user@/", no_web},
      {"https://quillmere.example:99999/", no_web},
      {"https://quillmere.example:4a3/", no_web},
      {"https://quil<mere.example/", no_web},
      {"https://quil mere.example/", no_web},
      {"https://quill%6Dere.example/", no_web},
      {"https://[::1/", no_web},
      {"https://quillmere.example/\0file:///etc/passwd"s, control},
      {"https://quillmere.example/\nx", control},
      {"https://quillmere.example/\tx", control},
      {"https://quillmere.example/\x7f", control},
      {"https://quillmere.example/\u0085", control},
      {"https://a.example/" + long_tail, too_long},
      {"file:" + std::string(shell::MAX_ADDRESS_LENGTH, '/'), too_long},
  };
  // Every refused address is rejected with its reason, reaches no opener, and starts no sign-in
  // attempt.
  for (const auto& [url, why] : refused) {
    SCOPED_TRACE(url.dump());
    Outcome outcome = call("open_in_browser", Json{{"url", url}});
    EXPECT_EQ(outcome.replies,
              std::vector<std::string>{"err invalid args `url` for command `open_in_browser`: " + why});
    EXPECT_TRUE(log->calls().empty());
    EXPECT_FALSE(end_pending_sign_in());
  }
  // The accepted addresses include an upper-case scheme and host, user info, an IPv6 host with a
  // port and a space in the path, a non-ASCII path, and an address exactly at the length limit.
  for (const std::string& url : std::vector<std::string>{
           "https://quillmere.example/desktop-auth.html?provider=google&port=9876",
           "http://127.0.0.1:8787/desktop-auth.html", "HTTPS://Quillmere.Example/",
           "https://user@quillmere.example/", "https://[::1]:8443/a b", "https://quillmere.example/zoë",
           "https://a.example/" + long_tail.substr(1)}) {
    SCOPED_TRACE(url);
    // The log is cleared so that each address is checked against its own open call only.
    log->clear();
    EXPECT_EQ(call("open_in_browser", Json{{"url", url}}).replies, std::vector<std::string>{"ok null"});
    EXPECT_EQ(log->calls(), std::vector<std::string>{"opener:open_url(" + url + ")"});
    // Ending the attempt here also clears it before the next address is tried.
    EXPECT_TRUE(end_pending_sign_in());
  }
}

TEST_F(DispatcherTest, CheckAuthResultGivesThePairOnceAsACompactArray) {
  // The arguments are ignored. The pair is given once as a two-element array and then taken, so
  // the next call gets null. An empty email still gives a pair.
  AUTH_RESULT.store(AuthResult{"h.e\"y", "zoë@example.com"});
  EXPECT_EQ(call("check_auth_result", Json::array({1})).replies,
            std::vector<std::string>{R"(ok ["h.e\"y","zoë@example.com"])"});
  EXPECT_EQ(call("check_auth_result", {}).replies, std::vector<std::string>{"ok null"});
  AUTH_RESULT.store(AuthResult{"t", ""});
  EXPECT_EQ(call("check_auth_result", {}).replies, std::vector<std::string>{R"(ok ["t",""])"});
}

// The refresh task and the sign-in page meet in AUTH_RESULT: one page of window "main" gets the
// result, and no reload asked for by the task ends that page before it has kept the session.
TEST_F(DispatcherTest, TheResultGoesToAPageThatTheRefreshTaskDoesNotReload) {
  // reloads counts the reload script evaluated in "main". A reload that is asked for counts even
  // when the window refuses it.
  const std::vector<std::string> pair = {R"(ok ["tok","e"])"}, none = {"ok null"};
  const std::string reload = "window:main:eval(window.location.reload())";
  auto reloads = [&] {
    auto calls = log->calls();
    return std::count(calls.begin(), calls.end(), reload);
  };
  auto check = [&] { return call("check_auth_result", {}).replies; };

  // A page loaded afresh (say, in a new web process) took the result before the task came.
  AUTH_RESULT.store(AuthResult{"tok", "e"});
  // The page took the result before the task ran, so no reload is needed.
  EXPECT_EQ(check(), pair);
  refresh_main_window(runtime->handle());
  EXPECT_EQ(reloads(), 0);

  // The task came first: the page that its reload replaces gets nothing, the next page the result.
  AUTH_RESULT.store(AuthResult{"tok", "e"});
  // The task ran first. It reloads the page and holds the result back until a different page
  // number asks.
  refresh_main_window(runtime->handle());
  EXPECT_EQ(reloads(), 1);
  EXPECT_EQ(check(), none);
  window->page = 2;
  EXPECT_EQ(check(), pair);
  EXPECT_EQ(check(), none);

  // A page that asks while the reload is being handed to it waits as well.
  AUTH_RESULT.store(AuthResult{"tok", "e"});
  std::vector<std::string> meanwhile;
  // A check made during the reload's evaluation sees the old page and gets nothing.
  window->on_eval = [&] { meanwhile = check(); };
  refresh_main_window(runtime->handle());
  window->on_eval = nullptr;
  EXPECT_EQ(meanwhile, none);
  EXPECT_EQ(check(), none);
  window->page = 3;
  EXPECT_EQ(check(), pair);

  // No reload could be made (the page is being loaded again in a new web process): the page
  // shown next takes the result as it loads.
  AUTH_RESULT.store(AuthResult{"tok", "e"});
  // The evaluation is refused. The count reaches 3, the refused one included, and the result is no
  // longer held for a newer page.
  window->fail_eval = true;
  refresh_main_window(runtime->handle());
  EXPECT_EQ(reloads(), 3);  // asked for, and refused
  EXPECT_EQ(check(), pair);

  // Only window "main" is reloaded: another window's page is not held back.
  window->fail_eval = false;
  AUTH_RESULT.store(AuthResult{"tok", "e"});
  refresh_main_window(runtime->handle());
  // The call now carries the "other" window, whose page is not held back by the pending reload of
  // "main".
  window = runtime->add_window("other");
  EXPECT_EQ(check(), pair);
}

TEST_F(DispatcherTest, GetCurrentUrlNormalisesTheShownAddressOrSaysUnknown) {
  // The shown address is normalised: the scheme is lower-cased, the default port 80 is dropped,
  // and the "a/.." segment is removed. An unparsable address and an unknown address both give
  // "unknown".
  window->current_url = "korvane://localhost/home.html";
  EXPECT_EQ(call("get_current_url", {}).replies,
            std::vector<std::string>{R"(ok "korvane://localhost/home.html")"});
  window->current_url = "HTTP://127.0.0.1:80/a/../b?q=1#top";
  EXPECT_EQ(call("get_current_url", {}).replies,
            std::vector<std::string>{R"(ok "http://127.0.0.1/b?q=1#top")"});
  window->current_url = "not a url";
  EXPECT_EQ(call("get_current_url", {}).replies, std::vector<std::string>{R"(ok "unknown")"});
  window->current_url.reset();  // the web view cannot tell its address
  EXPECT_EQ(call("get_current_url", {}).replies, std::vector<std::string>{R"(ok "unknown")"});
}

TEST_F(DispatcherTest, GetCurrentUrlIsRefusedWhenTheWebViewIsNotTheWindows) {
  // The caller's label "side" does not match the window, so the call is handled but rejected, and
  // the window is never asked for its address.
  Outcome outcome = call("get_current_url", {}, Caller{"korvane://localhost", true, "side"});
  ASSERT_EQ(outcome.replies.size(), 1u);
  EXPECT_TRUE(outcome.replies[0].starts_with("err ")) << outcome.replies[0];
  EXPECT_TRUE(outcome.handled);
  EXPECT_TRUE(log->calls().empty());  // the address was not asked for
}

TEST(CommandRequestTest, SendsOnlyTheFirstReply) {
  auto runtime = std::make_shared<FakeRuntime>();
  std::vector<std::string> seen;
  // A request with no window and a default caller is enough to test the reply rules.
  CommandRequest request("greet", Json::object(), Caller{}, nullptr, runtime->handle(), [&](Reply reply) {
    seen.push_back(reply.fulfilled() ? reply.result().dump() : reply.rejection());
  });
  EXPECT_FALSE(request.replied());
  // Only the first reply reaches the callback. Later resolves or rejects are dropped, and replied
  // stays true.
  request.reject("first");
  request.resolve(1);
  request.reject("third");
  EXPECT_TRUE(request.replied());
  EXPECT_EQ(seen, std::vector<std::string>{"first"});
  EXPECT_FALSE(request.window().has_value());  // no window at all
}

// A thread that failed while holding AUTH_RESULT leaves it poisoned for the rest of the process,
// so this runs in a child process.
TEST(PoisonedSlotsTest, CommandsAnswerNormallyOnPoisonedSlots) {
  // EXPECT_EXIT runs this block in a child process, so the poisoned slots never reach the other
  // tests. std::_Exit ends the child without running the normal exit cleanup, and the exit code is
  // 0 only when every check held.
  EXPECT_EXIT(
      {
        AUTH_RESULT.store(AuthResult{"tok", "e"});
        try {
          // An exception thrown while the slot is held leaves that slot poisoned.
          AUTH_RESULT.with([](auto&) { throw std::runtime_error("holder failed"); });
        } catch (const std::runtime_error&) {
        }
        try {
          // The same is done to APP_URL. On poisoned slots, check_auth_result gives nothing even
          // after a new store, and store_app_url drops the URL but still starts the attempt.
          APP_URL.with([](auto&) { throw std::runtime_error("holder failed"); });
        } catch (const std::runtime_error&) {
        }
        bool ok = !check_auth_result(nullptr).has_value();
        AUTH_RESULT.store(AuthResult{"later", "e"});
        ok = ok && !check_auth_result(nullptr).has_value();
        store_app_url("korvane://localhost/index.html");  // dropped, the attempt still starts
        ok = ok && APP_URL.take().empty() && end_pending_sign_in();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
