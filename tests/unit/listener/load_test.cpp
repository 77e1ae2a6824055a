// A bounded load on the listener over loopback: many sequential and concurrent connections,
// malformed and valid, after which it must still answer a callback correctly.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "callback_listener.h"
#include "fakes.h"
#include "loopback.h"
#include "sign_in.h"
#include "sign_in_clock.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using loopback::Client;

const std::string& success_reply() { return callback_reply(true); }
const std::string& invalid_reply() { return callback_reply(false); }

// A request of one of several kinds, the same for the same seed.
std::string some_request(std::mt19937& random, int kind) {
  switch (kind) {
    case 0:
      return "GET /callback?jwt=t" + std::to_string(random()) + "&email=a%40b HTTP/1.1\r\nHost: x\r\n\r\n";
    case 1:
      return "GET /favicon.ico HTTP/1.1\r\n\r\n";
    case 2: {  // random bytes
      std::string bytes(1 + random() % 600, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      return bytes;
    }
    case 3:  // longer than the buffer
      return "POST /callback?jwt=" + std::string(CALLBACK_BUFFER_SIZE + random() % 4000, 'j');
    default:
      return "GET /callback?email=only HTTP/1.1\r\n\r\n";
  }
}

class ListenerLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_clock::reset_slots(); }
  std::shared_ptr<fakes::FakeRuntime> runtime = std::make_shared<fakes::FakeRuntime>();
  std::shared_ptr<fakes::FakeWindow> window = runtime->add_window("main");
  // Every connection's read time-out runs from its connect: long enough that a client thread that a
  // busy machine holds between its connect and its send is not taken for a silent one.
  loopback::TestListener listener{runtime->handle(), 1s};
};

TEST_F(ListenerLoadTest, StaysCorrectUnderSequentialAndConcurrentLoad) {
  // Sequential: every kind, with valid callbacks accepted whenever an attempt is pending.
  std::mt19937 random(20240601);
  int accepted = 0;
  for (int i = 0; i < 1500; ++i) {
    const int kind = static_cast<int>(random() % 6);
    if (kind == 5) {  // a peer that goes at once
      Client gone(listener.port());
      continue;
    }
    const bool attempt = kind == 0 && random() % 2 == 0;
    if (attempt) start_sign_in_attempt();
    Client client(listener.port());
    client.send(some_request(random, kind));
    const std::string reply = client.read_all();
    ASSERT_EQ(reply, attempt ? success_reply() : invalid_reply()) << "request " << i << " kind " << kind;
    if (attempt) {
      ++accepted;
      ASSERT_TRUE(AUTH_RESULT.take().has_value());
    }
  }
  EXPECT_GT(accepted, 100);

  // Concurrent, with no attempt pending: every reply is the invalid page, and the few silent
  // connections among them are closed without one.
  constexpr int THREADS = 16, EACH = 60;
  std::atomic<int> wrong{0}, served{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < THREADS; ++t)
    clients.emplace_back([&, t] {
      std::mt19937 own(static_cast<unsigned>(t));
      for (int i = 0; i < EACH; ++i) {
        Client client(listener.port());
        if (t == 0 && i % 20 == 0) {  // silent: closed by the listener without a reply
          if (!client.read_all().empty()) ++wrong;
          continue;
        }
        client.send(some_request(own, static_cast<int>(own() % 5)));
        if (client.read_all() != invalid_reply()) ++wrong;
        ++served;
      }
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(served, THREADS * EACH - 3);
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);

  // Afterwards the listener still accepts a callback.
  start_sign_in_attempt();
  EXPECT_EQ(loopback::exchange(listener.port(), "GET /callback?jwt=after&email=e HTTP/1.1\r\n\r\n"),
            success_reply());
  EXPECT_EQ(AUTH_RESULT.take(), (AuthResult{"after", "e"}));
}

}  // namespace
}  // namespace korvane
