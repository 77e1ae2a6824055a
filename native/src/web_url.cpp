/*
 * Turns an absolute URL into its serialised form under a subset of the WHATWG rules, or into
 * nothing when the text does not parse. serialise_url cleans the text, takes the scheme and splits
 * off the fragment and query. It then sends the authority through serialise_authority and the path
 * through serialise_path, or encodes an opaque path whole. Each part is escaped by append_encoded
 * with the set that needs_encoding defines for it. is_web_address requires the shape of a written
 * http or https address before running serialise_url.
 */
#include "web_url.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace korvane {

namespace {

enum class Encode { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets nest: Path adds to Query's characters and Userinfo adds to Path's, while Fragment
// branches off after the shared control test. For example, '?' is encoded in Path and Userinfo but
// not in Query, and the apostrophe only in SpecialQuery.
bool needs_encoding(unsigned char c, Encode set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == Encode::C0) return false;
  if (set == Encode::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == Encode::Query) return false;
  if (set == Encode::SpecialQuery) return c == '\'';
  if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
  if (set == Encode::Path) return false;
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
         c == '|';
}

void append_encoded(std::string& out, std::string_view part, Encode set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// A path that begins with "/" (or is empty), dot segments resolved, percent-encoded.
std::string serialise_path(std::string_view path, bool special) {
  // Segments are read from after the leading '/'. A ".." segment drops the previous segment (or
  // nothing at the root) and "." is skipped; either one in last place leaves an empty segment, so
  // the result ends in '/'. For example, "/a/b/../c" gives "/a/c", and "/a/.." gives "/".
  if (path.empty()) return special ? "/" : "";
  std::vector<std::string_view> segments;
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (auto segment : segments) {
    out.push_back('/');
    append_encoded(out, segment, Encode::Path);
  }
  return out.empty() ? "/" : out;
}

// Other schemes yield nothing, which never equals a number, so their port is always kept.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host_character(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}

// "user:password@host:port" to its serialised form; nothing when it is not valid. `special`: a
// scheme whose host must not be empty; `domain`: one whose host is a domain (special ones and file).
std::optional<std::string> serialise_authority(std::string_view authority, std::string_view scheme,
                                               bool special, bool domain) {
  std::string out;
  // The last '@' splits userinfo from host, so an earlier '@' stays in the userinfo as "%40". The
  // first ':' splits user from password, so later colons become "%3A". An empty user and password
  // drop the userinfo and its '@' entirely.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    const std::string_view user = userinfo.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view{} : userinfo.substr(colon + 1);
    if (!user.empty() || !password.empty()) {
      append_encoded(out, user, Encode::Userinfo);
      if (!password.empty()) {
        out.push_back(':');
        append_encoded(out, password, Encode::Userinfo);
      }
      out.push_back('@');
    }
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  // A ':' counts as the port separator only after the last ']', so "[::1]" keeps its colons while
  // "[::1]:8080" splits into host and port.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    if (special || !port.empty() || at != std::string_view::npos) return std::nullopt;
  } else if (host.front() == '[') {
    // A bracketed host needs at least one character between the brackets, each a hex digit, ':' or
    // '.'; it is lower-cased but not rewritten.
    if (host.back() != ']' || host.size() < 3) return std::nullopt;
    for (char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    out += lower(host);
  } else {
    // A domain holds no C0 control or DEL either; an opaque host has them percent-encoded.
    for (char c : host) {
      // Forbidden characters are refused in every host. With domain set, controls and DEL are
      // refused too, and special hosts also refuse '%'. A non-special host is then escaped with
      // the C0 set, which keeps '%' and escapes bytes above 0x7E.
      const auto b = static_cast<unsigned char>(c);
      if (forbidden_host_character(b) || (domain && (b < 0x20 || b == 0x7F)) || (special && c == '%'))
        return std::nullopt;
    }
    if (special) {
      out += lower(host);
    } else {
      append_encoded(out, host, Encode::C0);
    }
  }
  if (!port.empty()) {
    int number = 0;
    // Only digits pass, so "-1" and "+80" are refused before from_chars; values past int or above
    // 65535 are refused after it. For example, "0080" becomes 80, which http then drops as its
    // default.
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc{} || end != port.data() + port.size() || number > 65535) return std::nullopt;
    if (default_port(scheme) != number) out += ":" + std::to_string(number);
  }
  return out;
}

}  // namespace

std::optional<std::string> serialise_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere go.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  // The scheme is everything before the first ':', and it must be a letter followed by letters,
  // digits, '+', '-' or '.'. So "1http:x" and ":x" are refused.
  const std::size_t colon = input.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(input[0])))
    return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = input[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  const std::string scheme = lower(std::string_view(input).substr(0, colon));
  const bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
                       scheme == "ftp" || scheme == "file";
  std::string rest = input.substr(colon + 1);

  // Fragment and query first: they end the other parts.
  std::optional<std::string> fragment, query;
  // The first '#' wins, so a '?' after it stays in the fragment; the query is then cut at the
  // first '?' of what is left.
  if (auto hash = rest.find('#'); hash != std::string::npos) {
    fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (auto mark = rest.find('?'); mark != std::string::npos) {
    query = rest.substr(mark + 1);
    rest.resize(mark);
  }

  std::string out = scheme + ":";
  if (special) {
    for (char& c : rest)
      if (c == '\\') c = '/';
    std::size_t skip = 0;
    while (skip < rest.size() && rest[skip] == '/') ++skip;
    // Without a base, what follows "file:" or "file:/" is the path: "file:/home/a" and
    // "file:home/a" are "file:///home/a", with no host.
    if (scheme == "file" && skip < 2) {
      // For example, "file:home/a" becomes "///home/a" with skip 3, which the branch below turns
      // into an empty host and the path "/home/a".
      rest = "///" + rest.substr(skip);
      skip = 3;
    }
    std::string_view after = std::string_view(rest).substr(skip);
    std::string_view authority = after.substr(0, after.find('/'));
    std::string_view path = after.substr(authority.size());
    out += "//";
    if (scheme == "file") {
      if (skip > 2) {  // "file:///path": no host, the slashes belong to the path
        authority = {};
        path = std::string_view(rest).substr(2);
      }
      // A file host is a host alone: no user, no port (a ':' outside an IPv6 literal or an '@'
      // is a forbidden host code point there, as in "file://localhost:/x").
      const std::size_t bracket = authority.rfind(']');
      const std::size_t colon = authority.rfind(':');
      if (authority.find('@') != std::string_view::npos ||
          (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)))
        return std::nullopt;
      if (!iequals(authority, "localhost")) {
        auto serialised = serialise_authority(authority, scheme, false, true);
        if (!serialised) return std::nullopt;
        out += lower(*serialised);
      }
    } else {
      auto serialised = serialise_authority(authority, scheme, true, true);
      if (!serialised) return std::nullopt;
      out += *serialised;
    }
    out += serialise_path(path, true);
  } else if (rest.starts_with("//")) {
    std::string_view after = std::string_view(rest).substr(2);
    std::string_view authority = after.substr(0, after.find('/'));
    auto serialised = serialise_authority(authority, scheme, false, false);
    if (!serialised) return std::nullopt;
    out += "//" + *serialised + serialise_path(after.substr(authority.size()), false);
  } else if (rest.starts_with("/")) {
    const std::string path = serialise_path(rest, false);
    if (path.starts_with("//")) out += "/.";  // keeps the path from reading as an authority
    out += path;
  } else {
    append_encoded(out, rest, Encode::C0);  // an opaque path, e.g. "about:blank"
  }
  if (query) {
    out.push_back('?');
    append_encoded(out, *query, special ? Encode::SpecialQuery : Encode::Query);
  }
  if (fragment) {
    out.push_back('#');
    append_encoded(out, *fragment, Encode::Fragment);
  }
  return out;
}

// The scheme is the text before the first ':' in any case. A leading space or control makes it
// differ from "http" and "https", so such text is refused.
bool is_web_address(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = text.substr(colon + 1);
  // "https:host", "https:/host", "https:///host" and "https:\\host" parse, but are not written as
  // an absolute address; what follows "//" begins the host.
  if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '\\') return false;
  return serialise_url(text).has_value();
}

}  // namespace korvane
