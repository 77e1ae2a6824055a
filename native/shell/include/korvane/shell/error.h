// Error values of the shell: every fallible operation returns Result<T>.
#pragma once

#include <expected>
#include <source_location>
#include <string>
#include <utility>

namespace korvane::shell {

// What went wrong, in words. Nothing branches on the kind of an error: a caller either passes the
// message on (to a page, to the standard error stream) or drops it.
struct Error {
  std::string message;  // human-readable, shown as is
  // Where the error was made: the fail() call or the Error{...} that built it. For whoever looks
  // into a fault; no text the program writes or a page receives carries it.
  std::source_location location = std::source_location::current();
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message,
                                   std::source_location location = std::source_location::current()) {
  return std::unexpected(Error{std::move(message), location});
}

}  // namespace korvane::shell
