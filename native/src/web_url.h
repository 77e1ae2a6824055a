// A small URL parser and serialiser after the WHATWG URL rules: absolute URLs only, scheme and
// special hosts in lower case, default ports dropped, dot segments resolved, the characters that
// each part must not hold percent-encoded, a host with a character that no host may hold refused.
// It serves addresses that the engine has already parsed (the web view's address, an address a
// page built): it does no IDNA (a non-ASCII host stays as written; a "%" in the host of an http,
// https, ws, wss or ftp address is refused rather than decoded, and one in a file host is kept as
// written) and no IPv4 or IPv6 rewriting (a host "0x7f.1" or "[0:0::1]" is
// kept as written, in lower case, not turned into its canonical form).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The serialisation of an absolute URL; nothing when the text does not parse as one.
std::optional<std::string> serialise_url(std::string_view text);

// An absolute http or https address as written: the scheme (in any letter case), "//" and a
// valid host, with nothing before the scheme that the parser would drop or repair. Length and
// control characters are the URL opener's rule (shell::address_refusal).
bool is_web_address(std::string_view text);

}  // namespace korvane
