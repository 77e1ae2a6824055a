// libFuzzer target: the URL serialiser behind get_current_url and the web-address check of
// open_in_browser, with what their callers rely on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "web_url.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A scheme as serialised: a lower-case letter, then lower-case letters, digits, "+", "-", ".".
bool lower_case_scheme(std::string_view serialised) {
  const std::size_t colon = serialised.find(':');
  if (colon == std::string_view::npos || colon == 0 || serialised[0] < 'a' || serialised[0] > 'z')
    return false;
  for (char c : serialised.substr(0, colon))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "." and "..", each dot also written "%2e" or "%2E".
bool dot_segment(std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  std::string dots;
  for (std::size_t i = 0; i < lower.size();) {
    const bool escaped = lower.compare(i, 3, "%2e") == 0;
    dots += escaped ? '.' : lower[i];
    i += escaped ? 3 : 1;
  }
  return dots == "." || dots == "..";
}

// A serialised URL taken apart: "scheme:", then "//" and the authority when there is one, the
// path, and from the first "?" or "#" on the query and fragment (which the path and the
// authority hold only percent-encoded).
struct Parts {
  std::string_view scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
};

Parts parts_of(std::string_view out) {
  Parts parts;
  const std::size_t colon = out.find(':');
  parts.scheme = out.substr(0, colon);
  std::string_view rest = out.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    parts.authority = rest.substr(0, rest.find('/'));
    rest.remove_prefix(parts.authority->size());
  } else if (rest.starts_with("/.//")) {
    rest.remove_prefix(2);  // written before a path that begins with "//" and has no authority
  }
  parts.path = rest;
  return parts;
}

// Dot segments are resolved in every path but an opaque one (which does not begin with "/").
void check_path(std::string_view path) {
  if (!path.starts_with('/')) return;
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    check(!dot_segment(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

// A port, when written, is a decimal number without leading zeros and not the scheme's default.
void check_port(std::string_view scheme, std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  const std::size_t bracket = host_port.rfind(']');
  const std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return;
  const std::string_view port = host_port.substr(colon + 1);
  check(!port.empty() && port.size() <= 5 && (port == "0" || port[0] != '0'));
  int number = 0;
  for (char c : port) {
    check(c >= '0' && c <= '9');
    number = number * 10 + (c - '0');
  }
  check(number <= 65535);
  check(default_port(scheme) != number);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes turned back into their bytes; a "%" that begins none stays.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// An authority's parts: the user part (up to its last "@"), its user and password (split at the
// first ":"), and the host (up to the port's ":", which is not inside an IPv6 literal).
struct Authority {
  std::optional<std::string_view> userinfo;
  std::string_view user, password, host;
};

Authority authority_parts(std::string_view authority) {
  Authority parts;
  std::string_view host_port = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    const std::size_t colon = parts.userinfo->find(':');
    parts.user = parts.userinfo->substr(0, colon);
    if (colon != std::string_view::npos) parts.password = parts.userinfo->substr(colon + 1);
  }
  const std::size_t bracket = host_port.rfind(']');
  const std::size_t colon = host_port.rfind(':');
  const bool port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  parts.host = port ? host_port.substr(0, colon) : host_port;
  return parts;
}

// The authority as written in the input, read apart from the serialiser: after the scheme, a
// special scheme's slashes and backslashes (any number; for file exactly two), a non-special
// scheme's "//"; up to the path, query or fragment. Nothing when the address has none.
std::optional<std::string> written_authority(std::string_view text, std::string_view scheme, bool special) {
  // What the parser drops before it begins: C0 controls and spaces at either end, and tabs and
  // line breaks anywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  std::string_view rest = std::string_view(input).substr(input.find(':') + 1);
  const std::string_view slashes = special ? "/\\" : "/";
  const std::size_t skip = std::min(rest.find_first_not_of(slashes), rest.size());
  if (scheme == "file" ? skip != 2 : special ? false : !rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(special ? skip : 2);
  return std::string(rest.substr(0, rest.find_first_of(special ? "/\\?#" : "/?#")));
}

// What a user part may hold unescaped: no byte of the userinfo percent-encode set.
bool no_raw_separator(std::string_view part) {
  for (char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || std::string_view(" \"#<>?`{}/:;=@[\\]^|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// The host and the user part that the serialisation reports are those of the input: a host in
// lower case but for a non-special scheme's (kept as written), a file host "localhost" dropped;
// the user and password with the same bytes, every separator among them percent-encoded, and
// no "@" when both are empty.
void check_host_and_user(std::string_view text, const Parts& parts, bool special) {
  const auto written = written_authority(text, parts.scheme, special);
  if (!written) {  // a file address with no host, or a non-special one with no authority
    check(!parts.authority || (parts.scheme == "file" && parts.authority->empty()));
    return;
  }
  check(parts.authority.has_value());
  const Authority in = authority_parts(*written);
  const Authority out = authority_parts(*parts.authority);
  if (parts.scheme == "file" && ascii_lower(in.host) == "localhost") {
    check(out.host.empty());
  } else if (special || in.host.starts_with('[')) {
    check(ascii_lower(out.host) == out.host);
    check(ascii_lower(percent_decoded(out.host)) == ascii_lower(percent_decoded(in.host)));
  } else {
    check(percent_decoded(out.host) == percent_decoded(in.host));
  }
  if (in.user.empty() && in.password.empty()) {
    check(!out.userinfo);
    return;
  }
  check(out.userinfo.has_value() && no_raw_separator(out.user) && no_raw_separator(out.password));
  check(percent_decoded(out.user) == percent_decoded(in.user));
  check(percent_decoded(out.password) == percent_decoded(in.password));
  check((out.userinfo->find(':') != std::string_view::npos) == !in.password.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> serialised = korvane::serialise_url(text);
  if (serialised) {
    const std::string& out = *serialised;
    check(lower_case_scheme(out));
    // Nothing that a reader of the address could take for a line end, a control or a part of
    // another field: C0 controls and DEL never pass through, whatever part held them.
    for (char c : out) {
      const auto b = static_cast<unsigned char>(c);
      check(b >= 0x20 && b != 0x7F);
    }
    // The serialisation is a fixed point: the address it gives serialises to itself.
    const std::optional<std::string> again = korvane::serialise_url(out);
    check(again.has_value() && *again == out);
    const Parts parts = parts_of(out);
    const bool special = default_port(parts.scheme) || parts.scheme == "file";
    // A special scheme's URL always has an authority and a path that begins with "/".
    if (special) check(parts.authority.has_value() && parts.path.starts_with('/'));
    check_path(parts.path);
    if (parts.authority) check_port(parts.scheme, *parts.authority);
    check_host_and_user(text, parts, special);
    // A serialised http or https address is written absolutely, as the browser check wants it.
    if (out.starts_with("http://") || out.starts_with("https://")) check(korvane::is_web_address(out));
  }

  if (korvane::is_web_address(text)) {
    check(serialised.has_value());
    check(serialised->starts_with("http://") || serialised->starts_with("https://"));
  }
  return 0;
}
