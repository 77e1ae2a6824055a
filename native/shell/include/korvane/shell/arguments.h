// The JSON arguments of a script-bridge call: how the body becomes them, how a command reads one
// by key and type, and the rejection texts a page gets when an argument cannot be had. Nothing
// here needs the rest of the shell, so any reader of outside input can use it as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/json.h"

namespace korvane::shell {

// The arguments in a call's body: an empty body is no arguments (an empty object); nothing when
// the body is not JSON.
std::optional<Json> parse_arguments(std::string_view body);
// "invalid args for command `{command}`: the body is not JSON"
std::string body_not_json_message(std::string_view command);

// What a JSON value is, in the words of a type-mismatch rejection ("integer `5`", "map", ...).
std::string describe_json_value(const Json& value);
// "invalid args `{key}` for command `{command}`: {detail}", the bridge's argument rejection.
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view detail);
// The details of an argument rejection: "command {command} missing required key {key}", and
// "invalid type: {describe_json_value(value)}, expected {expected}" (`expected` like "a string").
std::string missing_key_message(std::string_view command, std::string_view key);
std::string wrong_type_message(const Json& value, std::string_view expected);

// One argument as read: its value, or the text that rejects the call when it cannot be had.
template <class T>
struct ArgumentRead {
  std::optional<T> value;
  std::string rejection;  // empty while there is a value
};

// Reads the arguments of one call by key. An argument that is not an object has no keys. The
// rejections name `command`, the name the caller gives for the call. A view: the arguments and
// the name must outlive it.
class ArgumentReader {
 public:
  ArgumentReader(const Json& args, std::string_view command) : args_(args), command_(command) {}

  // A JSON string.
  ArgumentRead<std::string> text(std::string_view key) const;
  // A JSON string, or none when the key is absent or null.
  ArgumentRead<std::optional<std::string>> optional_text(std::string_view key) const;
  // A JSON boolean.
  ArgumentRead<bool> boolean(std::string_view key) const;
  // One or more paths: a list of strings under "paths", otherwise one string under "path". The
  // rejections name the key "paths". Whether the paths exist is for the caller to see.
  ArgumentRead<std::vector<std::string>> paths() const;
  // The rejection of a value under `key` that has the right type but that the command refuses.
  std::string rejection(std::string_view key, std::string_view detail) const;

 private:
  const Json* find(std::string_view key) const;  // null when absent

  const Json& args_;
  std::string_view command_;
};

}  // namespace korvane::shell
