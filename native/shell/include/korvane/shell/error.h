// Error values of the shell: every fallible operation returns Result<T>.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace korvane::shell {

struct Error {
  std::string category;  // "window", "webview", "image", "shortcut", "opener", "io", ...
  std::string message;   // human-readable, shown as is
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string category, std::string message) {
  return std::unexpected(Error{std::move(category), std::move(message)});
}

}  // namespace korvane::shell
