// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]), parsed strictly.
#include <charconv>
#include <string>

#include "korvane/shell/semver.h"

namespace korvane::shell {
namespace {

// Allowed characters of a pre-release or build identifier: ASCII letters, digits and '-'.
bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// False for an empty string, so an empty version field never counts as a number.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Checks the field in three steps: only digits, then no leading zero, then it fits in 64 bits. "0"
// passes, "01" fails on the leading zero, and "18446744073709551616" fails as too large.
Result<std::uint64_t> number(std::string_view part, std::string_view what, std::string_view text) {
  auto bad = [&](std::string_view why) {
    return fail("invalid version \"" + std::string(text) + "\": " + std::string(what) + " " +
                std::string(why));
  };
  if (!all_digits(part)) return bad("is not a number");
  if (part.size() > 1 && part[0] == '0') return bad("has a leading zero");
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || end != part.data() + part.size()) return bad("is too large");
  return v;
}

// Dot-separated identifiers; numeric ones of a pre-release part carry no leading zero.
Result<void> identifiers(std::string_view part, bool pre, std::string_view text) {
  const std::string what = pre ? "pre-release" : "build metadata";
  size_t start = 0;
  while (true) {
    size_t dot = part.find('.', start);
    // The last identifier runs to the end of `part`. A trailing dot, as in "rc.", leaves an empty
    // last identifier and is rejected.
    std::string_view id = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty())
      return fail("invalid version \"" + std::string(text) + "\": empty " + what + " identifier");
    for (char c : id)
      if (!is_ident_char(c))
        return fail("invalid version \"" + std::string(text) + "\": unexpected character '" +
                    std::string(1, c) + "' in " + what);
    // Only pre-release numeric identifiers are checked for a leading zero: "-rc.01" fails, while
    // "+build.01" passes.
    if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
      return fail("invalid version \"" + std::string(text) + "\": " + what +
                  " identifier has a leading zero");
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

// The build is split off at the first '+' before the pre-release is split at the first '-'. So
// "1.0.0-a+b-c" gives pre "a" and build "b-c". An empty suffix such as "1.0.0+" fails as an empty
// identifier.
Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (auto r = identifiers(v.build, false, text); !r) return std::unexpected(r.error());
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (auto r = identifiers(v.pre, true, text); !r) return std::unexpected(r.error());
    core = core.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major version", "minor version", "patch version"};
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos))
      return fail("invalid version \"" + std::string(text) + "\": expected MAJOR.MINOR.PATCH");
    auto n = number(core.substr(0, dot), names[i], text);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
    core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
  }
  return v;
}

// The numbers have no leading zeros and pre and build are kept verbatim, so for text that parse()
// accepted this gives back the same text.
std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

}  // namespace korvane::shell
