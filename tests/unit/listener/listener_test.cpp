// The callback listener over real loopback sockets on an ephemeral port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <time.h>

#include "callback_listener.h"
#include "fakes.h"
#include "loopback.h"
#include "send_watch.h"
#include "sign_in.h"
#include "sign_in_clock.h"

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
  static constexpr auto READ_TIMEOUT = 10s;  // no test here waits for it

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
  EXPECT_EQ(log->calls(),
            (std::vector<std::string>{"runtime:spawn_task", "window:main:unminimize", "window:main:set_focus",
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
      "GET /callback?email=e HTTP/1.1\r\n\r\n",     // no jwt
      "GET /callback?jwt=a&jwt= HTTP/1.1\r\n\r\n",  // the last jwt is empty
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

// Connections the listener holds at the same time. The read time-out is far longer than any test
// takes, so an idle connection that the listener has closed was closed for another reason.
class HeldConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_clock::reset_slots(); }

  static std::vector<std::unique_ptr<Client>> connect_idle(std::uint16_t port, std::size_t count) {
    std::vector<std::unique_ptr<Client>> idle;
    for (std::size_t i = 0; i < count; ++i) idle.push_back(std::make_unique<Client>(port));
    return idle;
  }
  static std::size_t untouched(const std::vector<std::unique_ptr<Client>>& clients) {
    return static_cast<std::size_t>(
        std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->untouched(); }));
  }
  // Closed by the listener without a reply.
  static void expect_dropped(Client& client) {
    int error = -1;
    EXPECT_EQ(client.read_all(&error), "");
    EXPECT_EQ(error, 0);
  }

  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
  std::shared_ptr<FakeWindow> window = runtime->add_window("main");
  testing_clock::ManualClock clock;
  loopback::TestListener listener{runtime->handle(), 1h};
};

TEST_F(HeldConnectionsTest, AnswersACallbackWhileIdleConnectionsStayOpen) {
  auto idle = connect_idle(listener.port(), 100);
  // Peers that reset while the listener holds them leave the others alone.
  auto reset = connect_idle(listener.port(), 10);
  for (auto& client : reset) client->reset_on_close();
  reset.clear();
  start_sign_in_attempt();
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
  EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"abc", "x y"}));
  EXPECT_EQ(untouched(idle), idle.size());  // answered before any idle one was closed
  // Each idle connection is still served when it speaks.
  for (auto* client : {idle.front().get(), idle.back().get()}) {
    client->send("GET /favicon.ico HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client->read_all(), INVALID_REPLY);
  }
}

TEST_F(HeldConnectionsTest, BeyondTheBoundTheOldestIsClosedWithoutAReply) {
  auto idle = connect_idle(listener.port(), CALLBACK_MAX_CONNECTIONS);
  Client newest(listener.port());
  expect_dropped(*idle[0]);
  start_sign_in_attempt();
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
  expect_dropped(*idle[1]);
  idle.erase(idle.begin(), idle.begin() + 2);
  EXPECT_EQ(untouched(idle), idle.size());
  EXPECT_TRUE(newest.untouched());
}

// A request is what one receive gets: the first segment decides, and what follows it is not read.
TEST_F(HeldConnectionsTest, ARequestIsWhatItsFirstSegmentCarries) {
  const struct {
    const char* first;
    const char* rest;
    bool accepted;
  } cases[] = {
      {"GET /callback?jwt=abc", "&email=late HTTP/1.1\r\n\r\n", true},
      {"GET /callback", "?jwt=abc HTTP/1.1\r\n\r\n", false},
      {"GET", " /callback?jwt=abc HTTP/1.1\r\n\r\n", false},
  };
  Client silent(listener.port());  // held meanwhile, it delays none of them
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    start_sign_in_attempt();
    Client client(listener.port());
    ASSERT_TRUE(client.send(c.first));
    EXPECT_EQ(client.read_all(), c.accepted ? SUCCESS_REPLY : INVALID_REPLY);
    client.send(c.rest);  // too late: the connection is closed
    EXPECT_EQ(AUTH_RESULT.take(), c.accepted ? std::optional(AuthResult{"abc", ""}) : std::nullopt);
    (void)end_pending_sign_in();
  }
  EXPECT_TRUE(silent.untouched());
}

// Each silent connection has a deadline of its own: made apart, each is closed once its own
// time-out has passed since it connected, not earlier with an older one, and not only the last.
TEST(ListenerReadTimeoutTest, ClosesEverySilentConnectionAfterTheTimeOutWithoutAReply) {
  using Clock = std::chrono::steady_clock;
  constexpr auto READ_TIMEOUT = 2s;  // the callback below must be answered well within it
  constexpr auto APART = 100ms;      // longer than the listener takes to notice a deadline
  testing_clock::reset_slots();
  testing_clock::ManualClock clock;
  auto runtime = std::make_shared<FakeRuntime>();
  runtime->add_window("main");
  loopback::TestListener listener(runtime->handle(), READ_TIMEOUT);
  struct Silent {
    Clock::time_point connecting;  // before the connect: the listener accepts it later
    std::unique_ptr<Client> client;
    std::optional<Clock::time_point> closed;
  };
  std::vector<Silent> silent;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) std::this_thread::sleep_for(APART);
    const auto connecting = Clock::now();
    silent.push_back({connecting, std::make_unique<Client>(listener.port()), std::nullopt});
  }
  start_sign_in_attempt();
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
  for (auto& s : silent) EXPECT_TRUE(s.client->untouched());  // not queued behind them

  // When each one's close arrives, all watched at once.
  const auto give_up = silent.back().connecting + READ_TIMEOUT + 10s;
  for (std::size_t open = silent.size(); open > 0 && Clock::now() < give_up;) {
    std::vector<pollfd> watched;
    for (auto& s : silent) watched.push_back({s.closed ? -1 : s.client->fd(), POLLIN, 0});
    if (::poll(watched.data(), watched.size(), 100) <= 0) continue;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < silent.size(); ++i)
      if (watched[i].revents != 0 && !silent[i].closed) silent[i].closed = now, --open;
  }
  for (std::size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE("silent connection " + std::to_string(i));
    ASSERT_TRUE(silent[i].closed.has_value()) << "never closed";
    EXPECT_GE(*silent[i].closed - silent[i].connecting, READ_TIMEOUT);
    int error = -1;
    EXPECT_EQ(silent[i].client->read_all(&error), "");
    EXPECT_EQ(error, 0);  // an orderly close, not a reset
  }
}

// Out of descriptors, accepting rests instead of spinning on the listening socket that stays
// readable, and the waiting connection is taken once a descriptor is free. Run in a child process:
// the limit is the whole process's. The exit code is 0 when all went as it should.
int serve_while_out_of_descriptors() {
  testing_clock::reset_slots();
  auto runtime = std::make_shared<FakeRuntime>();
  runtime->add_window("main");
  loopback::TestListener listener(runtime->handle(), 1h);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 128;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> filler;
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  ::close(filler.back());  // one for the client, none left for the listener
  filler.pop_back();
  start_sign_in_attempt();
  Client client(listener.port());
  client.send(CALLBACK);

  const auto cpu_seconds = [] {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  const double before = cpu_seconds();
  std::this_thread::sleep_for(500ms);
  const double used = cpu_seconds() - before;
  const bool waited = client.untouched();
  ::close(filler.back());
  filler.pop_back();
  const bool answered = client.read_all() == SUCCESS_REPLY;
  for (int fd : filler) ::close(fd);
  std::fprintf(stderr, "processor time while out of descriptors %.3f s; waited %d; answered %d\n", used,
               waited, answered);
  return used < 0.1 && waited && answered ? 0 : 1;
}

TEST(ListenerDescriptorsTest, OutOfDescriptorsRestsThenTakesTheWaitingConnection) {
  EXPECT_EXIT(std::_Exit(serve_while_out_of_descriptors()), ::testing::ExitedWithCode(0), "");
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

// Whether the system still lists a TCP connection from `local` to `remote` on 127.0.0.1: one
// that a reset has ended is gone from the list at once.
bool connection_listed(std::uint16_t local, std::uint16_t remote) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X 0100007F:%04X", local, remote);
  for (std::string line; std::getline(table, line);)
    if (line.find(wanted) != std::string::npos) return true;
  return false;
}

// The reply to an accepted callback cannot be sent, its peer having reset the connection before
// the listener read the request: the pair is stored all the same, the attempt ends, and the
// refresh task starts once the sending has failed. The listener's send() calls are watched, so the
// test knows that the reply was refused rather than taken.
TEST(ListenerSendFailureTest, AnAcceptedCallbackWhoseReplyCannotBeSentStillRefreshes) {
  testing_clock::reset_slots();
  testing_clock::ManualClock clock;
  auto log = std::make_shared<CallLog>();
  // Each reply that the listener sends, in the order of the refresh tasks' calls.
  loopback::SendWatch watch([&log](int, std::string_view bytes, ssize_t result, int error) {
    if (!bytes.starts_with("HTTP/")) return;  // a client's request
    const std::string reply = bytes == SUCCESS_REPLY   ? "success"
                              : bytes == INVALID_REPLY ? "invalid"
                                                       : "part";
    const bool gone = result < 0 && (error == ECONNRESET || error == EPIPE);
    log->add("send " + reply + ": " +
             (gone                                           ? std::string("refused, the peer has gone")
              : result == static_cast<ssize_t>(bytes.size()) ? std::string("taken whole")
              : result < 0                                   ? "failed: " + std::string(std::strerror(error))
                                                             : std::to_string(result) + " bytes taken"));
  });
  auto runtime = std::make_shared<FakeRuntime>(log);
  runtime->add_window("main");
  // The first refresh task holds the listener's thread (tasks run inline on it) until released,
  // so that the second peer's request and reset have both arrived before the listener reads.
  // Bounded, so that a failed step below cannot leave the listener's thread waiting for ever.
  std::promise<void> entered, release;
  std::future<void> released = release.get_future();
  std::atomic<int> tasks{0};
  runtime->before_task = [&] {
    if (tasks++ > 0) return;
    entered.set_value();
    released.wait_for(10s);
  };
  loopback::TestListener listener(runtime->handle(), 10s);

  auto rude = std::make_unique<Client>(listener.port());  // held, silent, before the first callback
  start_sign_in_attempt();
  Client first(listener.port());
  ASSERT_TRUE(first.send(CALLBACK));
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready) << "no refresh task";
  start_sign_in_attempt();  // a new attempt, which the rude peer's callback ends
  ASSERT_TRUE(rude->send("GET /callback?jwt=second&email=gone HTTP/1.1\r\n\r\n"));
  const std::uint16_t rude_port = rude->local_port();
  ASSERT_TRUE(connection_listed(listener.port(), rude_port));
  rude->reset_on_close();
  rude.reset();
  // Well within the first task's hold, so that the listener cannot have read the request before.
  bool reset_arrived = false;
  for (int i = 0; i < 300 && !reset_arrived; ++i) {
    reset_arrived = !connection_listed(listener.port(), rude_port);
    if (!reset_arrived) std::this_thread::sleep_for(10ms);
  }
  release.set_value();
  ASSERT_TRUE(reset_arrived) << "the reset has not reached the listener";

  EXPECT_EQ(first.read_all(), SUCCESS_REPLY);
  // Served after the rude peer (whose request was waiting first): the listener goes on.
  EXPECT_EQ(exchange(listener.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), INVALID_REPLY);
  EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"second", "gone"}));
  EXPECT_FALSE(end_pending_sign_in());
  const std::vector<std::string> refresh = {"runtime:spawn_task", "window:main:unminimize",
                                            "window:main:set_focus",
                                            "window:main:eval(window.location.reload())"};
  std::vector<std::string> expected = {"send success: taken whole"};
  expected.insert(expected.end(), refresh.begin(), refresh.end());
  expected.push_back("send success: refused, the peer has gone");
  expected.insert(expected.end(), refresh.begin(), refresh.end());
  expected.push_back("send invalid: taken whole");
  EXPECT_EQ(log->calls(), expected);
}

TEST_F(ListenerTest, AResetPeerDoesNotStopTheListener) {
  start_sign_in_attempt();
  {
    // Not a callback, so the attempt stays whether the listener reads the request before the reset
    // reaches it or only meets the reset: either way its reply cannot be delivered.
    Client rude(listener.port());
    rude.reset_on_close();
    rude.send("GET /callback?email=e HTTP/1.1\r\n\r\n");
  }
  EXPECT_EQ(exchange(listener.port(), CALLBACK), SUCCESS_REPLY);
  EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"abc", "x y"}));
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
          loopback::TestListener listener(runtime->handle(), 10s);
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
