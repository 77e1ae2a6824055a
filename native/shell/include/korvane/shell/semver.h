// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]): parsed strictly, written back as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane/shell/error.h"

namespace korvane::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when none
  std::string build;  // build metadata, empty when none
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

}  // namespace korvane::shell
