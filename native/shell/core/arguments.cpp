// Reading a call's JSON arguments, and every argument rejection the bridge gives.
#include "korvane/shell/arguments.h"

#include <utility>

namespace korvane::shell {
namespace {

// Builds a failed read that carries the given rejection text and no value. The template argument
// only chooses the ArgumentRead type that the calling reader returns.
template <class T>
ArgumentRead<T> refused(std::string text) {
  return ArgumentRead<T>{std::nullopt, std::move(text)};
}

}  // namespace

// An empty body counts as no arguments and becomes an empty object, so later reads report missing
// keys rather than bad JSON. With exceptions off, malformed text parses to a discarded value,
// which becomes nullopt. Any other JSON, even a bare array or number, is returned unchanged.
std::optional<Json> parse_arguments(std::string_view body) {
  if (body.empty()) return Json::object();
  Json args = Json::parse(body, nullptr, false);
  if (args.is_discarded()) return std::nullopt;
  return args;
}

// For command "open" this gives "invalid args for command `open`: the body is not JSON".
std::string body_not_json_message(std::string_view command) {
  std::string text = "invalid args for command `";
  text.append(command).append("`: the body is not JSON");
  return text;
}

// Names the kind of a value for wrong_type_message. Booleans and numbers include their value, so 3
// gives "integer `3`". Strings, arrays, objects and binary give only their kind.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    // A discarded value falls through to "unknown value" below.
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

// With key "path", command "open" and detail "no path given", this gives "invalid args `path` for
// command `open`: no path given".
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return text;
}

// Unlike the other texts, this one has no backticks: "command open missing required key path".
std::string missing_key_message(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

// A value of 3 with expected "a string" gives "invalid type: integer `3`, expected a string".
std::string wrong_type_message(const Json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(describe_json_value(value)).append(", expected ").append(expected);
  return text;
}

// When the arguments are not an object (an array or a number), every key is absent. Required reads
// then report the key as missing.
const Json* ArgumentReader::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string ArgumentReader::rejection(std::string_view key, std::string_view detail) const {
  return invalid_args_message(key, command_, detail);
}

// A required string. Both an absent key and a non-string value (null included) are refused, and
// the rejection names this key and command.
ArgumentRead<std::string> ArgumentReader::text(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return refused<std::string>(rejection(key, missing_key_message(command_, key)));
  if (!value->is_string())
    return refused<std::string>(rejection(key, wrong_type_message(*value, "a string")));
  return {value->get<std::string>(), {}};
}

// Unlike text, an absent key and an explicit null both give an empty optional with no rejection.
// Only a present value that is neither null nor a string is refused.
ArgumentRead<std::optional<std::string>> ArgumentReader::optional_text(std::string_view key) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return {std::optional<std::string>(), {}};
  if (!value->is_string())
    return refused<std::optional<std::string>>(rejection(key, wrong_type_message(*value, "a string")));
  return {std::optional<std::string>(value->get<std::string>()), {}};
}

// There is no coercion: 1 or "true" is refused as an integer or a string.
ArgumentRead<bool> ArgumentReader::boolean(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return refused<bool>(rejection(key, missing_key_message(command_, key)));
  if (!value->is_boolean()) return refused<bool>(rejection(key, wrong_type_message(*value, "a boolean")));
  return {value->get<bool>(), {}};
}

// Takes "paths" when it is an array, even if "path" is also present. A single string "path" is
// used only otherwise. Every rejection names the key "paths", even when only "path" was sent.
ArgumentRead<std::vector<std::string>> ArgumentReader::paths() const {
  using Paths = std::vector<std::string>;
  constexpr std::string_view key = "paths";
  Paths paths;
  const Json* list = find(key);
  const Json* one = find("path");
  if (list && list->is_array()) {
    for (const auto& p : *list) {
      // One non-string element refuses the whole list. Paths collected before it are dropped.
      if (!p.is_string()) return refused<Paths>(rejection(key, "every path must be a string"));
      paths.push_back(p.get<std::string>());
    }
  } else if (one && one->is_string()) {
    paths.push_back(one->get<std::string>());
  } else {
    return refused<Paths>(rejection(key, missing_key_message(command_, key)));
  }
  // An empty array passes the loop but is refused here. {"paths": [], "path": "a"} is refused too,
  // because the array branch was taken.
  if (paths.empty()) return refused<Paths>(rejection(key, "no path given"));
  return {std::move(paths), {}};
}

}  // namespace korvane::shell
