// libFuzzer target: the script bridge's request reading. The input's first line is a call's
// address, the rest its body: the address gives the command name, the name its parts, the body
// the JSON arguments, and the typed readers read them by key, with the invariants the router and
// the commands rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "bridge_address.h"
#include "korvane/shell/arguments.h"
#include "korvane/shell/command_name.h"

namespace {

using korvane::shell::ArgumentReader;
using korvane::shell::Json;

constexpr std::string_view ADDRESS_PREFIX = "korvane-ipc://localhost/";

void check(bool ok) {
  if (!ok) std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The name, encoded as the page script encodes it (every byte but the unreserved ones), comes
// back from the address unchanged. "." and ".." are path steps, not names.
void check_address_round_trip(const std::string& name) {
  if (name == "." || name == "..") return;
  g_autofree char* escaped = g_uri_escape_string(name.c_str(), nullptr, FALSE);
  const std::string address = std::string(ADDRESS_PREFIX) + escaped;
  const auto again = korvane::shell::gtk::command_of_address(address.c_str());
  check(again.has_value() && *again == name);
}

// Read apart from GLib: an address with a query (a "?" before any "#") runs nothing, and one
// that runs has an authority after its scheme ("//" and up to the path, query or fragment) with
// no user part and no port.
void check_refusals(std::string_view address, bool runs) {
  if (address.substr(0, address.find('#')).find('?') != std::string_view::npos) check(!runs);
  if (!runs) return;
  const std::size_t colon = address.find(':');
  check(colon != std::string_view::npos && address.substr(colon + 1, 2) == "//");
  const std::string_view authority =
      address.substr(colon + 3, address.find_first_of("/?#", colon + 3) - colon - 3);
  check(authority.find('@') == std::string_view::npos);
  const std::size_t port = authority.find(':');
  check(port == std::string_view::npos || port + 1 == authority.size());
}

void check_name_parts(std::string_view name) {
  using korvane::shell::CommandKind;
  using korvane::shell::PLUGIN_PREFIX;
  const auto parts = korvane::shell::split_command_name(name);
  switch (parts.kind) {
    case CommandKind::App:
      check(!starts_with(name, PLUGIN_PREFIX) && parts.command == name);
      break;
    case CommandKind::Malformed:
      check(starts_with(name, PLUGIN_PREFIX) && name.find('|') == std::string_view::npos);
      break;
    case CommandKind::Module:
      check(parts.module.find('|') == std::string_view::npos);
      check(std::string(PLUGIN_PREFIX) + std::string(parts.module) + "|" + std::string(parts.command) ==
            name);
      break;
  }
}

// Every rejection of an argument is "invalid args `<key>` for command `<name>`: " and a detail:
// the missing-key text when the key is absent, a type mismatch naming the expected type when the
// value has another, or the readers' own texts.
void check_rejection(const std::string& text, std::string_view key, std::string_view name, const Json* value,
                     std::string_view expected) {
  const std::string head =
      "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: ";
  check(starts_with(text, head));
  const std::string_view detail = std::string_view(text).substr(head.size());
  if (!value) {
    check(detail == "command " + std::string(name) + " missing required key " + std::string(key));
  } else {
    check(starts_with(detail, "invalid type: ") && ends_with(detail, ", expected " + std::string(expected)));
    check(detail.size() > std::string_view("invalid type: , expected ").size() + expected.size());
  }
}

void check_readers(const Json& args, const std::string& name, std::string_view key) {
  const ArgumentReader reader(args, name);
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }

  const auto text = reader.text(key);
  check(text.value.has_value() == (value && value->is_string()));
  check(text.value.has_value() == text.rejection.empty());
  if (text.value)
    check(*text.value == value->get<std::string>());
  else
    check_rejection(text.rejection, key, name, value, "a string");

  const auto optional = reader.optional_text(key);
  const bool absent = !value || value->is_null();
  check(optional.value.has_value() == (absent || value->is_string()));
  if (optional.value) check(optional.value->has_value() == !absent);
  if (optional.value && *optional.value) check(**optional.value == *text.value);
  if (!optional.value) check(optional.rejection == text.rejection);

  const auto flag = reader.boolean(key);
  check(flag.value.has_value() == (value && value->is_boolean()));
  if (flag.value)
    check(*flag.value == value->get<bool>());
  else
    check_rejection(flag.rejection, key, name, value, "a boolean");
}

void check_paths(const Json& args, const std::string& name) {
  const auto paths = ArgumentReader(args, name).paths();
  check(paths.value.has_value() == paths.rejection.empty());
  if (paths.value) {
    check(!paths.value->empty());
    const Json* list = args.contains("paths") && args["paths"].is_array() ? &args["paths"] : nullptr;
    if (list) {
      check(list->size() == paths.value->size());
      for (std::size_t i = 0; i < list->size(); ++i) check((*list)[i] == (*paths.value)[i]);
    } else {
      check(paths.value->size() == 1 && args["path"] == paths.value->front());
    }
  } else {
    check(starts_with(paths.rejection, "invalid args `paths` for command `" + name + "`: "));
  }
}

// Every value has a description, and the reply's encoding takes it whole.
void check_values(const Json& value, int depth) {
  check(!korvane::shell::describe_json_value(value).empty());
  (void)value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (depth == 0 || !value.is_structured()) return;
  for (const auto& member : value) check_values(member, depth - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string address(input.substr(0, line_end));
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  // The address as the engine hands it over: a C string, so it ends at a NUL.
  const auto decoded = korvane::shell::gtk::command_of_address(address.c_str());
  check_refusals(address.c_str(), decoded.has_value());
  if (decoded) {
    check(!decoded->empty() && decoded->find('\0') == std::string::npos);
    check_address_round_trip(*decoded);
  }
  // A name that no address gives still goes through the rest, as the address's own text.
  const std::string name = decoded ? *decoded : address;
  check_name_parts(name);

  const auto args = korvane::shell::parse_arguments(body);
  if (body.empty()) check(args.has_value() && *args == Json::object());
  if (!args) {
    check(korvane::shell::body_not_json_message(name) ==
          "invalid args for command `" + name + "`: the body is not JSON");
    return 0;
  }
  check_values(*args, 8);
  std::vector<std::string> keys = {"name", "url", "label", "value", "paths", "path", "with", ""};
  if (args->is_object()) {
    std::size_t taken = 0;
    for (const auto& [key, member] : args->items()) {
      if (++taken > 16) break;
      keys.push_back(key);
    }
  }
  for (const std::string& key : keys) check_readers(*args, name, key);
  check_paths(*args, name);
  return 0;
}
