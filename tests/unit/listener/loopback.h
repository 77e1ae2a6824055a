// A test listener on an ephemeral loopback port, and a small blocking client for it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "callback_listener.h"
#include "korvane/shell/shell_handle.h"

namespace korvane::loopback {

// The listener's serving loop on its own thread, stopped (socket shut down, thread joined) when
// the object goes.
class TestListener {
 public:
  TestListener(shell::ShellHandle app, std::chrono::milliseconds read_timeout) {
    auto bound = bind_callback_socket("127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error().message);
    socket_ = std::make_unique<ListeningSocket>(std::move(*bound));
    thread_ = std::thread(
        [this, app, read_timeout] { serve_callback_connections(socket_->fd(), app, read_timeout); });
  }
  ~TestListener() {
    ::shutdown(socket_->fd(), SHUT_RDWR);
    thread_.join();
  }
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;
  std::uint16_t port() const { return socket_->port(); }

 private:
  std::unique_ptr<ListeningSocket> socket_;
  std::thread thread_;
};

// A connected client socket, closed when the object goes.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    timeval limit{10, 0};  // a test that hangs fails instead
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd() const { return fd_; }
  std::uint16_t local_port() const {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &length);
    return ntohs(self.sin_port);
  }
  void close_sending() { ::shutdown(fd_, SHUT_WR); }
  // True while the listener has neither replied on this connection nor closed it.
  bool untouched() const {
    pollfd events{fd_, POLLIN, 0};
    return ::poll(&events, 1, 0) == 0;
  }
  // Makes the close send a reset instead of an orderly end.
  void reset_on_close() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

  // Everything until the listener closes the connection. `error` is set when the read ended with
  // an error (a reset, or the client's own time-out) rather than an orderly close.
  std::string read_all(int* error = nullptr) {
    std::string got;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        got.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (error) *error = n < 0 ? errno : 0;
      return got;
    }
  }

 private:
  int fd_ = -1;
};

// One request, one reply.
inline std::string exchange(std::uint16_t port, std::string_view request) {
  Client client(port);
  client.send(request);
  return client.read_all();
}

}  // namespace korvane::loopback
