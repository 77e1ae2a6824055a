// The callback listener over loopback: the rate of sequential requests, and how long a real
// callback waits behind one silent connection (the speculative connection a browser may open).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "callback_listener.h"
#include "korvane/shell/shell_handle.h"
#include "slots.h"

namespace {

using namespace korvane;

// A running application with no windows and a task runner that runs tasks at once.
class QuietRuntime : public shell::AppRuntime {
 public:
  shell::AppWindowPtr get_window(std::string_view) override { return nullptr; }
  shell::Result<shell::AppWindowPtr> create_window(shell::WindowDesc) override {
    return shell::fail("window", "none here");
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
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect");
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
  for (auto _ : state) benchmark::DoNotOptimize(finish(connect_to(listener.port()), "GET /favicon.ico HTTP/1.1\r\n\r\n"));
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

// Time from sending a real callback until its reply has arrived, with one silent connection
// accepted just before it.
void BM_CallbackBehindSilentConnection(benchmark::State& state) {
  Listener listener;
  for (auto _ : state) {
    const int silent = connect_to(listener.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // accepted, the listener waits on it
    start_sign_in_attempt();
    const auto start = std::chrono::steady_clock::now();
    if (finish(connect_to(listener.port()), CALLBACK_REQUEST) != callback_reply(true).size())
      state.SkipWithError("not accepted");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ::close(silent);
    (void)AUTH_RESULT.take();
  }
}
BENCHMARK(BM_CallbackBehindSilentConnection)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
