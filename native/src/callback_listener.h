// The loopback listener on 127.0.0.1:9876 that receives the result of a browser sign-in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/shell/error.h"
#include "korvane/shell/shell_handle.h"

namespace korvane {

// How long a new connection may stay silent before it is closed without a reply. Browsers open
// speculative connections that may never carry a request; the listener reads all connections at
// once, so a silent one costs a descriptor until this passes but holds up no other. A browser on
// the same machine writes its request line within milliseconds of connecting, so two seconds is
// ample even on a loaded machine. It also bounds how long a reply that the peer does not take is
// kept for it.
inline constexpr std::chrono::milliseconds CALLBACK_READ_TIMEOUT{2000};

// How many connections the listener holds at once while it waits for their requests; beyond it
// the oldest is closed without a reply. A browser opens a handful of connections to one host, so
// 128 leaves room for a real callback however many speculative ones come before it, while the
// descriptors that a flood of idle connections can take from the process (whose soft limit is
// usually 1,024, shared with the windowing toolkit and the web engine) stay few.
inline constexpr std::size_t CALLBACK_MAX_CONNECTIONS = 128;

// The receive buffer's size: the most that is ever read from one connection.
inline constexpr std::size_t CALLBACK_BUFFER_SIZE = 16384;

inline constexpr std::string_view CALLBACK_SUCCESS_PAGE =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>Korvane</title>\n"
    "<style>body{margin:0;font-family:sans-serif;background:#0d1117;color:#fff;\n"
    "display:flex;align-items:center;justify-content:center;min-height:100vh}\n"
    ".card{text-align:center;padding:40px}.icon{font-size:4em}.title{color:#4ade80;\n"
    "font-size:1.8em;margin:16px 0}.sub{color:#888}</style></head>\n"
    "<body><div class=\"card\"><div class=\"icon\">\u2713</div>\n"
    "<div class=\"title\">Authentication Complete</div>\n"
    "<div class=\"sub\">You can close this tab and return to Korvane.</div>\n"
    "<script>setTimeout(()=>window.close(),2500)</script>\n"
    "</div></body></html>";

inline constexpr std::string_view CALLBACK_INVALID_PAGE =
    "<!DOCTYPE html><html><body>Invalid callback.</body></html>";

inline constexpr std::string_view CALLBACK_LISTEN_ADDRESS = "127.0.0.1";
inline constexpr std::uint16_t CALLBACK_LISTEN_PORT = 9876;

// Body of the listener thread: binds 127.0.0.1:9876 and serves connections until the process
// ends; returns only when the bind fails, after one line on the standard error stream.
void run_callback_listener(shell::ShellHandle app);

// ---- The pieces behind it, for tests and benchmarks on other ports ----

// A bound, listening IPv4 TCP socket; closed when the object goes.
class ListeningSocket {
 public:
  ListeningSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ListeningSocket(ListeningSocket&& other) noexcept;
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  ~ListeningSocket();
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }  // the port actually bound
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Binds `address`:`port` (port 0: any free port) with SO_REUSEADDR, so that a program started
// again binds while its last run's connections linger in TIME_WAIT (a port that another socket
// listens on still fails), and a queue of 128. The error's message is the system's text and
// " (os error N)".
shell::Result<ListeningSocket> bind_callback_socket(std::string_view address, std::uint16_t port);

// Accepts connections and serves them all at once on the calling thread: one poll() loop with a
// deadline per connection, at most CALLBACK_MAX_CONNECTIONS held (the oldest closed beyond it).
// Each connection gets one receive, then its reply; one that stays silent for `read_timeout` is
// closed without a reply. Returns only when the listening socket can no longer accept (it was
// shut down or is not a listening socket), after closing every connection it held.
void serve_callback_connections(int listening_fd, const shell::ShellHandle& app,
                                std::chrono::milliseconds read_timeout = CALLBACK_READ_TIMEOUT);

// Binds and serves as run_callback_listener does, on the given address and port.
void run_callback_listener_on(std::string_view address, std::uint16_t port, shell::ShellHandle app,
                              std::chrono::milliseconds read_timeout = CALLBACK_READ_TIMEOUT);

// The whole reply, headers and body, to an accepted callback or to any other request.
const std::string& callback_reply(bool accepted);

// Decides on one received request: true when it is an accepted callback, whose pair is then in
// AUTH_RESULT and whose attempt has ended. A callback of an attempt that a kept session ended is
// not accepted, as one with no attempt pending.
bool accept_callback_request(std::string_view received);

}  // namespace korvane
