// The callback listener over loopback: the rate of sequential requests, how long a real callback
// takes while idle connections (the speculative ones a browser may open) are held, and whether
// memory and descriptors stay flat over many requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "callback_listener.h"
#include "korvane/shell/shell_handle.h"
#include "sign_in.h"

namespace {

using namespace korvane;

// A running application with no windows and a task runner that runs tasks at once.
class QuietRuntime : public shell::AppRuntime {
 public:
  shell::AppWindowPtr get_window(std::string_view) override { return nullptr; }
  shell::Result<shell::AppWindowPtr> create_window(shell::WindowDesc) override {
    return shell::fail("none here");
  }
  void spawn_task(std::function<void()> task) override { task(); }
  shell::Plugin* plugin(std::string_view) override { return nullptr; }
};

// The listener's serving loop on an ephemeral port, with the product's read time-out.
class Listener {
 public:
  Listener() : app_(std::make_shared<QuietRuntime>()) {
    auto bound = bind_callback_socket("127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error().message);
    socket_ = std::make_unique<ListeningSocket>(std::move(*bound));
    thread_ = std::thread([this] { serve_callback_connections(socket_->fd(), app_); });
  }
  ~Listener() {
    ::shutdown(socket_->fd(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return socket_->port(); }

 private:
  shell::ShellHandle app_;
  std::unique_ptr<ListeningSocket> socket_;
  std::thread thread_;
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    throw std::runtime_error("connect");
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends the request and reads the reply to the close; the reply's size.
std::size_t finish(int fd, std::string_view request) {
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[4096];
  std::size_t total = 0;
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

constexpr std::string_view CALLBACK_REQUEST =
    "GET /callback?jwt=eyJhbGciOiJIUzI1NiJ9.e30.sig&email=user%40example.com HTTP/1.1\r\n"
    "Host: 127.0.0.1:9876\r\nUser-Agent: bench\r\nAccept: text/html\r\n\r\n";

void BM_SequentialInvalidRequests(benchmark::State& state) {
  Listener listener;
  for (auto _ : state)
    benchmark::DoNotOptimize(finish(connect_to(listener.port()), "GET /favicon.ico HTTP/1.1\r\n\r\n"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialInvalidRequests)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SequentialAcceptedCallbacks(benchmark::State& state) {
  Listener listener;
  for (auto _ : state) {
    start_sign_in_attempt();
    if (finish(connect_to(listener.port()), CALLBACK_REQUEST) != callback_reply(true).size())
      state.SkipWithError("not accepted");
    (void)AUTH_RESULT.take();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialAcceptedCallbacks)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Time from connecting for a real callback until its reply has arrived, while `state.range(0)`
// idle connections are open and held by the listener.
void BM_CallbackBesideIdleConnections(benchmark::State& state) {
  Listener listener;
  std::vector<int> idle;
  for (int i = 0; i < state.range(0); ++i) idle.push_back(connect_to(listener.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // taken from the queue by now
  for (auto _ : state) {
    start_sign_in_attempt();
    const auto start = std::chrono::steady_clock::now();
    if (finish(connect_to(listener.port()), CALLBACK_REQUEST) != callback_reply(true).size())
      state.SkipWithError("not accepted");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    (void)AUTH_RESULT.take();
  }
  for (int fd : idle) ::close(fd);
}
BENCHMARK(BM_CallbackBesideIdleConnections)
    ->Arg(1)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// This process's resident set (KiB) and its open descriptors.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
long open_descriptors() {
  long count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
    --count;  // the directory's own
  }
  return count;
}

// 100,000 requests of every kind the listener meets (invalid, accepted callbacks, peers that go
// without a word, peers that reset); resident memory and open descriptors before (after 1,000 of
// them, to warm up) and after.
void BM_HundredThousandRequests(benchmark::State& state) {
  constexpr int WARM_UP = 1000, REQUESTS = 100000;
  Listener listener;
  const auto one = [&](int i) {
    switch (i % 4) {
      case 0:
        finish(connect_to(listener.port()), "GET /favicon.ico HTTP/1.1\r\n\r\n");
        break;
      case 1:
        start_sign_in_attempt();
        if (finish(connect_to(listener.port()), CALLBACK_REQUEST) != callback_reply(true).size())
          state.SkipWithError("not accepted");
        (void)AUTH_RESULT.take();
        break;
      case 2:
        ::close(connect_to(listener.port()));
        break;
      default: {
        const int fd = connect_to(listener.port());
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        (void)::send(fd, "GET /callback?jwt=x", 19, MSG_NOSIGNAL);
        ::close(fd);
      }
    }
  };
  for (int i = 0; i < WARM_UP; ++i) one(i);
  const long rss_before = resident_kib(), fds_before = open_descriptors();
  for (auto _ : state)
    for (int i = 0; i < REQUESTS; ++i) one(i);
  // The listener closes its side of the last connections just after the replies: let it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  state.counters["rss_kib_before"] = static_cast<double>(rss_before);
  state.counters["rss_kib_after"] = static_cast<double>(resident_kib());
  state.counters["fds_before"] = static_cast<double>(fds_before);
  state.counters["fds_after"] = static_cast<double>(open_descriptors());
  state.SetItemsProcessed(REQUESTS);
}
BENCHMARK(BM_HundredThousandRequests)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
