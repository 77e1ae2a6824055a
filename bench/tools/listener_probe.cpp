// Drives a loopback HTTP listener from outside, for bench/run.
//   listener_probe rate PORT SECONDS TARGET    sequential requests (connect, send, read to close)
//   listener_probe idle PORT COUNT TARGET      COUNT idle connections, then one request beside them
//   listener_probe soak PORT COUNT TARGET      COUNT sequential requests, as fast as they go
// Prints one JSON object on stdout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One request; the number of reply bytes, or -1.
long exchange(int port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return -1;
  long total = 0;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      total += n;
    }
  } else {
    total = -1;
  }
  close(fd);
  return total;
}

std::string request_for(const char* target) {
  return std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "rate") {
    const int port = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string request = request_for(argv[4]);
    long ok = 0, failed = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) (exchange(port, request) > 0 ? ok : failed)++;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("{\"requests\": %ld, \"failed\": %ld, \"seconds\": %.6f, \"per_second\": %.1f}\n", ok, failed,
                elapsed, ok / elapsed);
    return ok > 0 ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "idle") {
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    std::vector<int> idle;
    for (int i = 0; i < count; ++i) {
      const int fd = connect_to(port);
      if (fd < 0) return 1;
      idle.push_back(fd);
    }
    // Let the listener take them all from its queue before the real request comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    const long bytes = exchange(port, request_for(argv[4]));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    int open = 0;  // idle connections that the listener has neither answered nor closed
    for (int fd : idle) {
      pollfd events{fd, POLLIN, 0};
      if (poll(&events, 1, 0) == 0) ++open;
      close(fd);
    }
    std::printf("{\"idle\": %d, \"still_open\": %d, \"reply_bytes\": %ld, \"answered_ms\": %.3f}\n", count,
                open, bytes, ms);
    return bytes > 0 ? 0 : 1;
  }
  if (argc == 5 && std::string(argv[1]) == "soak") {
    const int port = std::atoi(argv[2]);
    const long count = std::atol(argv[3]);
    const std::string request = request_for(argv[4]);
    long ok = 0, failed = 0;
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) (exchange(port, request) > 0 ? ok : failed)++;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("{\"requests\": %ld, \"failed\": %ld, \"seconds\": %.3f}\n", ok, failed, elapsed);
    return failed == 0 ? 0 : 1;
  }
  std::fprintf(stderr,
               "usage: %s rate PORT SECONDS TARGET | idle PORT COUNT TARGET | soak PORT COUNT TARGET\n",
               argv[0]);
  return 2;
}
