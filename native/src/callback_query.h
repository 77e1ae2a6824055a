// Reading a sign-in callback request: the lossy UTF-8 decoding of the received bytes, the request
// line's words, and the form-URL-encoded query with the fields `jwt` and `email`.
// Pure functions without state; none of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The decoded query of a callback: each field empty when the query does not give it.
struct CallbackQuery {
  std::string jwt;
  std::string email;
  friend bool operator==(const CallbackQuery&, const CallbackQuery&) = default;
};

// Bytes read as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The query's `jwt` and `email`: pieces split at "&", key and value at the first "=", keys compared
// undecoded, the last occurrence of a key winning.
CallbackQuery parse_callback_query(std::string_view query);

// One form-URL-encoded value: "+" is a space, "%" and two hexadecimal digits one byte; an escape
// that is not two hexadecimal digits gives nothing, one cut short by the end reads the missing
// digits as 0; the bytes are read as UTF-8 with U+FFFD for invalid sequences.
std::string decode_query_value(std::string_view value);

// The text up to the first LF, without that LF and one CR before it.
std::string_view first_line(std::string_view text);

// The words of a text split at every character with the Unicode White_Space property; runs count
// as one separator and white space at either end makes no word. At most `limit` words are found.
std::vector<std::string_view> white_space_words(std::string_view text, std::size_t limit = SIZE_MAX);

// The first characters of the request target of a callback.
inline constexpr std::string_view CALLBACK_TARGET_PREFIX = "/callback?";

// The query of a callback request, from the bytes received: lossy UTF-8, the first line, its
// method and target words, the target's "/callback?" prefix. Nothing when the request is not one.
std::optional<CallbackQuery> callback_query_of_request(std::string_view received);

}  // namespace korvane
