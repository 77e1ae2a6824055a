// The callback listener over real loopback sockets on an ephemeral port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "callback_listener.h"
#include "fakes.h"
#include "loopback.h"
#include "sign_in_clock.h"
#include "slots.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using namespace korvane::fakes;
using loopback::Client;
using loopback::exchange;

// The success page as the browser must receive it, written out independently of the product's constant.
std::string expected_success_page() {
  const char* lines[] = {
      R"(<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Korvane</title>)",
      R"(<style>body{margin:0;font-family:sans-serif;background:#0d1117;color:#fff;)",
      R"(display:flex;align-items:center;justify-content:center;min-height:100vh})",
      R"(.card{text-align:center;padding:40px}.icon{font-size:4em}.title{color:#4ade80;)",
      R"(font-size:1.8em;margin:16px 0}.sub{color:#888}</style></head>)",
      "<body><div class=\"card\"><div class=\"icon\">\xE2\x9C\x93</div>",
      R"(<div class="title">Authentication Complete</div>)",
      R"(<div class="sub">You can close this tab and return to Korvane.</div>)",
      R"(<script>setTimeout(()=>window.close(),2500)</script>)",
      R"(</div></body></html>)",
  };
  std::string page;
  for (const char* line : lines) page += (page.empty() ? "" : "\n") + std::string(line);
  return page;
}

const std::string SUCCESS_REPLY =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 604\r\nConnection: close\r\n\r\n" +
    expected_success_page();
const std::string INVALID_REPLY =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 58\r\nConnection: close\r\n\r\n"
    "<!DOCTYPE html><html><body>Invalid callback.</body></html>";

const std::string CALLBACK = "GET /callback?jwt=abc&email=x%20y HTTP/1.1\r\nHost: 127.0.0.1:9876\r\n\r\n";

class ListenerTest : public ::testing::Test {
 protected:
  static constexpr auto READ_TIMEOUT = 300ms;

  void SetUp() override { testing_clock::reset_slots(); }

  int refresh_tasks() {
    auto calls = log->calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "runtime:spawn_task"));
  }

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(log);
  std::shared_ptr<FakeWindow> window = runtime->add_window("main");
  testing_clock::ManualClock clock;
  loopback::TestListener listener{runtime->handle(), READ_TIMEOUT};
};

TEST_F(ListenerTest, AnAcceptedCallbackStoresThePairRepliesAndRefreshesOnce) {
  EXPECT_EQ(expected_success_page().size(), 604u);  // the check mark counts three bytes
  start_sign_in_attempt();
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
  // The pair is stored before the reply goes out.
  EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"abc", "x y"}));
  EXPECT_EQ(log->calls(), (std::vector<std::string>{"runtime:spawn_task", "window:main:unminimize",
                                                    "window:main:set_focus",
                                                    "window:main:eval(window.location.reload())"}));
  // The attempt has ended: the same request again is refused and stores nothing.
  EXPECT_EQ(exchange(listener.port(), CALLBACK), INVALID_REPLY);
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);
  EXPECT_EQ(refresh_tasks(), 1);
}

TEST_F(ListenerTest, AcceptsAnyMethodAndAnyWhiteSpaceBetweenTheWords) {
  const std::pair<std::string, AuthResult> cases[] = {
      {"POST /callback?jwt=abc&email=e HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", {"abc", "e"}},
      {"FETCH\t/callback?email=e&jwt=t\t\tHTTP/1.1\r\n\r\n", {"t", "e"}},
      {"GET    /callback?jwt=t   HTTP/1.1\r\n\r\n", {"t", ""}},
      {"GET /callback?jwt=t", {"t", ""}},
      {"GET\xE3\x80\x80/callback?jwt=t%C3%A9\xC2\x85HTTP/1.1\n", {"t\xC3\xA9", ""}},
      {"GET /callback?jwt=a\xFF&email=b HTTP/1.1\r\n", {"a\xEF\xBF\xBD", "b"}},
  };
  for (const auto& [request, pair] : cases) {
    SCOPED_TRACE(request);
    start_sign_in_attempt();
    EXPECT_EQ(exchange(listener.port(), request), SUCCESS_REPLY);
    EXPECT_EQ(AUTH_RESULT.take(), pair);
  }
  EXPECT_EQ(refresh_tasks(), static_cast<int>(std::size(cases)));
}

TEST_F(ListenerTest, RefusesRequestsThatAreNotACallbackAndKeepsTheAttempt) {
  const char* requests[] = {
      "GET /callback?email=e HTTP/1.1\r\n\r\n",          // no jwt
      "GET /callback?jwt=a&jwt= HTTP/1.1\r\n\r\n",      // the last jwt is empty
      "GET /callback?JWT=a HTTP/1.1\r\n\r\n",
      "GET /callback HTTP/1.1\r\n\r\n",
      "GET /Callback?jwt=x HTTP/1.1\r\n\r\n",
      "GET /callback/?jwt=x HTTP/1.1\r\n\r\n",
      "GET http://127.0.0.1:9876/callback?jwt=x HTTP/1.1\r\n\r\n",
      "GET /favicon.ico HTTP/1.1\r\n\r\n",
      "\nGET /callback?jwt=x HTTP/1.1\r\n\r\n",  // the first line is empty
      "/callback?jwt=x\r\n",                     // one word only
      "GET\r\n/callback?jwt=x HTTP/1.1\r\n",
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // a TLS hello
  };
  start_sign_in_attempt();
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(exchange(listener.port(), request), INVALID_REPLY);
  }
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);
  EXPECT_EQ(refresh_tasks(), 0);
  EXPECT_TRUE(end_pending_sign_in());  // still pending after all of them
}

TEST_F(ListenerTest, RefusesACallbackWithoutAPendingAttempt) {
  EXPECT_EQ(exchange(listener.port(), CALLBACK), INVALID_REPLY);
  start_sign_in_attempt();
  clock.advance(SIGN_IN_ATTEMPT_LIFETIME);
  EXPECT_EQ(exchange(listener.port(), CALLBACK), INVALID_REPLY);
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);
  EXPECT_EQ(refresh_tasks(), 0);
}

TEST_F(ListenerTest, ANewAttemptsCallbackReplacesAnUntakenResult) {
  start_sign_in_attempt();
  exchange(listener.port(), "GET /callback?jwt=first&email=a HTTP/1.1\r\n\r\n");
  start_sign_in_attempt();
  exchange(listener.port(), "GET /callback?jwt=second HTTP/1.1\r\n\r\n");
  EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"second", ""}));
}

TEST_F(ListenerTest, ReadsNoMoreThanTheBufferOfARequest) {
  const std::string head = "GET /callback?jwt=";
  const std::string request = head + std::string(20000, 't') + "&email=late HTTP/1.1\r\n\r\n";
  start_sign_in_attempt();
  Client client(listener.port());
  ASSERT_TRUE(client.send(request));
  // The listener closes with bytes unread, so the system may end the connection with a reset;
  // the reply still arrives whole before it.
  EXPECT_EQ(client.read_all(), SUCCESS_REPLY);
  auto stored = AUTH_RESULT.take();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->jwt, std::string(CALLBACK_BUFFER_SIZE - head.size(), 't'));
  EXPECT_EQ(stored->email, "");
}

TEST_F(ListenerTest, ClosesASilentConnectionAfterTheTimeOutThenServesTheNext) {
  start_sign_in_attempt();
  Client silent(listener.port());
  std::this_thread::sleep_for(20ms);  // the listener is now waiting on the silent one
  const auto start = std::chrono::steady_clock::now();
  Client real(listener.port());
  real.send(CALLBACK);
  EXPECT_EQ(real.read_all(), SUCCESS_REPLY);
  const auto waited = std::chrono::steady_clock::now() - start;
  int error = -1;
  EXPECT_EQ(silent.read_all(&error), "");  // closed without a reply
  EXPECT_EQ(error, 0);
  EXPECT_GE(waited, READ_TIMEOUT - 50ms);
  EXPECT_LT(waited, READ_TIMEOUT + 2s);
}

TEST_F(ListenerTest, APeerThatClosesWithoutSendingGetsTheInvalidReply) {
  start_sign_in_attempt();
  {
    Client gone(listener.port());
    gone.close_sending();
    EXPECT_EQ(gone.read_all(), INVALID_REPLY);
  }
  { Client vanished(listener.port()); }  // closed at once: the reply cannot be delivered
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
}

TEST_F(ListenerTest, AResetPeerDoesNotStopTheListener) {
  start_sign_in_attempt();
  {
    Client rude(listener.port());
    rude.reset_on_close();
    rude.send("GET /callback?jwt=abc HTTP/1.1\r\n\r\n");
  }
  std::this_thread::sleep_for(20ms);
  (void)AUTH_RESULT.take();
  start_sign_in_attempt();
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
}

TEST(ListenerBindTest, ATakenPortWritesOneLineAndEndsTheListener) {
  auto taken = bind_callback_socket("127.0.0.1", 0);
  ASSERT_TRUE(taken.has_value());
  auto runtime = std::make_shared<FakeRuntime>();
  ::testing::internal::CaptureStderr();
  run_callback_listener_on("127.0.0.1", taken->port(), runtime->handle());  // returns: no listener
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "[korvane-auth] Cannot bind port " + std::to_string(taken->port()) +
                         ": Address already in use (os error 98)\n");
  EXPECT_TRUE(runtime->log->calls().empty());
  // The port's owner is unaffected.
  Client client(taken->port());
}

// A thread that failed while holding AUTH_RESULT leaves it poisoned for good: in a child process.
TEST(ListenerPoisonTest, APoisonedResultSlotStillAcceptsTheCallback) {
  EXPECT_EXIT(
      {
        try {
          AUTH_RESULT.with([](auto&) { throw std::runtime_error("holder failed"); });
        } catch (const std::runtime_error&) {
        }
        auto runtime = std::make_shared<FakeRuntime>();
        runtime->add_window("main");
        bool ok;
        {
          loopback::TestListener listener(runtime->handle(), 300ms);
          start_sign_in_attempt();
          ok = exchange(listener.port(), CALLBACK) == SUCCESS_REPLY;
        }
        auto calls = runtime->log->calls();
        ok = ok && !AUTH_RESULT.take().has_value() && !calls.empty() && calls[0] == "runtime:spawn_task";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
