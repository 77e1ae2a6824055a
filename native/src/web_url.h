// A small URL parser and serialiser after the WHATWG URL rules: absolute URLs only, scheme and
// special hosts in lower case, default ports dropped, dot segments resolved, the characters that
// each part must not hold percent-encoded. Used to normalise the address a web view reports.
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
