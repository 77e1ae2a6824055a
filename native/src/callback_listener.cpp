#include "callback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "callback_query.h"
#include "refresh.h"
#include "slots.h"

namespace korvane {

namespace {

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

std::string build_reply(std::string_view body) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: ";
  reply.append(std::to_string(body.size()));
  reply.append("\r\nConnection: close\r\n\r\n");
  reply.append(body);
  return reply;
}

void send_all(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a peer that has gone must not end the process with SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Receives once into the zeroed buffer; the byte count, or -1 on failure or time-out.
ssize_t receive_once(int fd, char* buffer) {
  std::memset(buffer, 0, CALLBACK_BUFFER_SIZE);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, CALLBACK_BUFFER_SIZE, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void serve_connection(int fd, char* buffer, const shell::ShellHandle& app,
                      std::chrono::milliseconds read_timeout) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(read_timeout).count();
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(micros / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return;

  const ssize_t received = receive_once(fd, buffer);
  if (received < 0) return;  // failed or silent: no reply

  const bool accepted = accept_callback_request(std::string_view(buffer, static_cast<std::size_t>(received)));
  send_all(fd, callback_reply(accepted));
  if (accepted) {
    shell::ShellHandle clone = app;
    app.spawn([clone]() { refresh_main_window(clone); });
  }
}

bool listening_socket_is_gone(int error) {
  return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP || error == EFAULT;
}

bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

ListeningSocket::~ListeningSocket() {
  if (fd_ >= 0) ::close(fd_);
}

shell::Result<ListeningSocket> bind_callback_socket(std::string_view address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (::inet_pton(AF_INET, std::string(address).c_str(), &where.sin_addr) != 1)
    return shell::fail("io", os_error_text(EINVAL));

  // Close-on-exec: programs the shell starts (the browser) must not inherit the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return shell::fail("io", os_error_text(errno));
  ListeningSocket owner(fd, port);
  // Connections this listener closed linger in TIME_WAIT on the port for a minute; without
  // SO_REUSEADDR a program started again in that time could not bind. On Linux the option does
  // not let a second socket listen on a port that one already listens on, so a port taken by
  // another process still fails the bind.
  const int reuse = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
    return shell::fail("io", os_error_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 128) != 0)
    return shell::fail("io", os_error_text(errno));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return shell::fail("io", os_error_text(errno));
  return ListeningSocket(owner.release(), ntohs(bound.sin_port));
}

const std::string& callback_reply(bool accepted) {
  static const std::string success = build_reply(CALLBACK_SUCCESS_PAGE);
  static const std::string invalid = build_reply(CALLBACK_INVALID_PAGE);
  return accepted ? success : invalid;
}

bool accept_callback_request(std::string_view received) {
  std::optional<CallbackQuery> query = callback_query_of_request(received);
  if (!query || query->jwt.empty()) return false;
  if (!end_pending_sign_in()) return false;
  AUTH_RESULT.store(AuthResult{std::move(query->jwt), std::move(query->email)});
  return true;
}

void serve_callback_connections(int listening_fd, const shell::ShellHandle& app,
                                std::chrono::milliseconds read_timeout) {
  // One buffer for the life of the listener, reused for every connection.
  const auto buffer = std::make_unique<char[]>(CALLBACK_BUFFER_SIZE);
  for (;;) {
    const int fd = ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (listening_socket_is_gone(error)) return;
      // Out of descriptors or memory: let go of the processor a moment instead of spinning.
      if (out_of_resources(error)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    serve_connection(fd, buffer.get(), app, read_timeout);
    ::close(fd);
  }
}

void run_callback_listener_on(std::string_view address, std::uint16_t port, shell::ShellHandle app,
                              std::chrono::milliseconds read_timeout) {
  auto socket = bind_callback_socket(address, port);
  if (!socket) {
    const std::string line = "[korvane-auth] Cannot bind port " + std::to_string(port) + ": " +
                             socket.error().message + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  serve_callback_connections(socket->fd(), app, read_timeout);
}

void run_callback_listener(shell::ShellHandle app) {
  run_callback_listener_on(CALLBACK_LISTEN_ADDRESS, CALLBACK_LISTEN_PORT, std::move(app));
}

}  // namespace korvane
