#include "callback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "callback_query.h"
#include "os_error.h"
#include "refresh.h"
#include "sign_in.h"

namespace korvane {

namespace {

std::string build_reply(std::string_view body) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: ";
  reply.append(std::to_string(body.size()));
  reply.append("\r\nConnection: close\r\n\r\n");
  reply.append(body);
  return reply;
}

bool listening_socket_is_gone(int error) {
  return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP || error == EFAULT;
}

bool out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

using Clock = std::chrono::steady_clock;

// How long accepting rests when the process is out of descriptors or memory: the connection that
// could not be taken keeps the listening socket readable, and poll() would report it again at once.
// Connections already held are served meanwhile.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};

// How many connections are taken from the queue before those already held are looked at again.
// Well below CALLBACK_MAX_CONNECTIONS, so that a connection is polled at least once, and its
// request read if it came with the connect, before a burst of newer ones can push it out.
constexpr int ACCEPTS_PER_ROUND = 16;

// One accepted connection: waiting for its request, then, only when the reply could not be handed
// to the system at once, for the peer to take the rest of it. The reply is one of the two fixed
// texts, so nothing of it is copied per connection.
struct Connection {
  int fd = -1;
  Clock::time_point deadline;
  const std::string* reply = nullptr;  // set once the request is in
  std::size_t sent = 0;
  bool accepted = false;  // an accepted callback: the refresh task follows the sending
};

// Sends what is left of the reply. False when the socket would block with bytes left; true when the
// sending has ended, all sent or not: a send that was interrupted is repeated, any other failure or
// a send that takes nothing drops the rest.
bool send_rest(Connection& c) {
  while (c.sent < c.reply->size()) {
    // MSG_NOSIGNAL: a peer that has gone must not end the process with SIGPIPE.
    const ssize_t n = ::send(c.fd, c.reply->data() + c.sent, c.reply->size() - c.sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    break;
  }
  return true;
}

// The serving loop of one listening socket, on the thread that runs it. Every connection is read
// at once through one poll() set, each with its own deadline. The 16 KiB receive buffer is shared:
// a request is whatever its one receive returns, so nothing of it has to be kept between events.
class CallbackServer {
 public:
  CallbackServer(int listening_fd, const shell::ShellHandle& app, std::chrono::milliseconds read_timeout)
      : listening_fd_(listening_fd),
        app_(app),
        read_timeout_(read_timeout),
        buffer_(std::make_unique<char[]>(CALLBACK_BUFFER_SIZE)) {
    held_.reserve(CALLBACK_MAX_CONNECTIONS);
    polled_.reserve(CALLBACK_MAX_CONNECTIONS + 1);
  }
  ~CallbackServer() {
    for (Connection& c : held_) close_connection(c);
  }
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  void run() {
    // Non-blocking: a connection that the peer resets between poll() and accept() must not leave
    // the loop waiting in accept().
    const int flags = ::fcntl(listening_fd_, F_GETFL);
    if (flags < 0 || ::fcntl(listening_fd_, F_SETFL, flags | O_NONBLOCK) != 0) return;
    for (;;) {
      const Clock::time_point now = Clock::now();
      close_overdue(now);
      const bool accepting = now >= accept_resume_;
      polled_.clear();
      polled_.push_back({accepting ? listening_fd_ : -1, POLLIN, 0});  // -1: left out while resting
      for (const Connection& c : held_)
        polled_.push_back({c.fd, static_cast<short>(c.reply ? POLLOUT : POLLIN), 0});
      const int ready = ::poll(polled_.data(), polled_.size(), wait_ms(now, accepting));
      if (ready < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(ACCEPT_PAUSE);  // out of memory: rest a moment
        continue;
      }
      for (std::size_t i = 1; i < polled_.size(); ++i)
        if (polled_[i].revents != 0) serve(held_[i - 1]);
      std::erase_if(held_, [](const Connection& c) { return c.fd < 0; });
      if (accepting && polled_[0].revents != 0 && !accept_some()) return;
    }
  }

 private:
  // Until the earliest deadline, or the end of a rest from accepting; -1 (no end) when neither.
  int wait_ms(Clock::time_point now, bool accepting) const {
    std::optional<Clock::time_point> until;
    if (!accepting) until = accept_resume_;
    for (const Connection& c : held_)
      if (!until || c.deadline < *until) until = c.deadline;
    if (!until) return -1;
    // Rounded up: waking before the deadline would only poll again with nothing to do.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
  }

  // Takes up to ACCEPTS_PER_ROUND connections from the queue. False once the listening socket can
  // no longer accept.
  bool accept_some() {
    for (int taken = 0; taken < ACCEPTS_PER_ROUND;) {
      // Close-on-exec: programs the shell starts (the browser) must not inherit the connection.
      const int fd = ::accept4(listening_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        hold(fd);
        ++taken;
        continue;
      }
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;  // aborted: the peer went before it was taken
      if (listening_socket_is_gone(error)) return false;
      if (out_of_resources(error)) accept_resume_ = Clock::now() + ACCEPT_PAUSE;
      // The queue is empty (EAGAIN), or the system passed on an error of the next connection: the
      // next round's poll() tells whether more are waiting.
      break;
    }
    return true;
  }

  void hold(int fd) {
    if (held_.size() >= CALLBACK_MAX_CONNECTIONS) {  // full: the oldest goes without a reply
      close_connection(held_.front());
      held_.erase(held_.begin());
    }
    held_.push_back(Connection{fd, Clock::now() + read_timeout_});
  }

  // Acts on what poll() reported for one connection.
  void serve(Connection& c) {
    if (!c.reply) {
      // The one receive of this connection, into the zeroed buffer.
      std::memset(buffer_.get(), 0, CALLBACK_BUFFER_SIZE);
      ssize_t received;
      do received = ::recv(c.fd, buffer_.get(), CALLBACK_BUFFER_SIZE, 0);
      while (received < 0 && errno == EINTR);
      if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // nothing after all
      if (received < 0) return close_connection(c);  // failed (a reset, for instance): no reply
      c.accepted =
          accept_callback_request(std::string_view(buffer_.get(), static_cast<std::size_t>(received)));
      c.reply = &callback_reply(c.accepted);
      // The peer gets as long to take a reply that did not fit at once as it had to send its request.
      c.deadline = Clock::now() + read_timeout_;
    }
    if (send_rest(c)) close_connection(c);
  }

  // Connections past their deadline: a silent one is closed without a reply, one that does not take
  // its reply loses the rest of it.
  void close_overdue(Clock::time_point now) {
    for (Connection& c : held_)
      if (c.deadline <= now) close_connection(c);
    std::erase_if(held_, [](const Connection& c) { return c.fd < 0; });
  }

  // Ends a connection: the refresh task of an accepted callback starts once its sending has ended,
  // however it ended, and then the connection is closed.
  void close_connection(Connection& c) {
    if (c.fd < 0) return;
    if (std::exchange(c.accepted, false)) {
      shell::ShellHandle clone = app_;
      app_.spawn([clone]() { refresh_main_window(clone); });
    }
    ::close(c.fd);
    c.fd = -1;
  }

  int listening_fd_;
  const shell::ShellHandle& app_;
  std::chrono::milliseconds read_timeout_;
  std::unique_ptr<char[]> buffer_;
  std::vector<Connection> held_;  // in the order they were accepted, the oldest first
  std::vector<pollfd> polled_;    // the listening socket, then held_ in its order
  Clock::time_point accept_resume_{};
};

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
    return shell::fail(os_error_text(EINVAL));

  // Close-on-exec: programs the shell starts (the browser) must not inherit the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return shell::fail(os_error_text(errno));
  ListeningSocket owner(fd, port);
  // Connections this listener closed linger in TIME_WAIT on the port for a minute; without
  // SO_REUSEADDR a program started again in that time could not bind. On Linux the option does
  // not let a second socket listen on a port that one already listens on, so a port taken by
  // another process still fails the bind.
  const int reuse = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
    return shell::fail(os_error_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 128) != 0)
    return shell::fail(os_error_text(errno));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return shell::fail(os_error_text(errno));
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
  const std::optional<SignInAttempt> attempt = end_pending_sign_in();
  if (!attempt) return false;
  // Refused when a session was kept since the attempt began: the callback comes too late.
  return AUTH_RESULT.store_for(*attempt, AuthResult{std::move(query->jwt), std::move(query->email)});
}

void serve_callback_connections(int listening_fd, const shell::ShellHandle& app,
                                std::chrono::milliseconds read_timeout) {
  CallbackServer(listening_fd, app, read_timeout).run();
}

void run_callback_listener_on(std::string_view address, std::uint16_t port, shell::ShellHandle app,
                              std::chrono::milliseconds read_timeout) {
  auto socket = bind_callback_socket(address, port);
  if (!socket) {
    const std::string line =
        "[korvane-auth] Cannot bind port " + std::to_string(port) + ": " + socket.error().message + "\n";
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
