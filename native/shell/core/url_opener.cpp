// The URL opener's platform-neutral parts: what may be handed to the system, the page commands'
// checks and texts, and the page script that the plug-in adds.
#include "korvane/shell/url_opener.h"

#include <utility>

#include "korvane/generated/bridge_scripts.h"
#include "korvane/shell/arguments.h"

namespace korvane::shell {

static_assert(MAX_ADDRESS_LENGTH == 65536, "the refusal below names the bound");

std::optional<std::string_view> address_refusal(std::string_view url) {
  if (url.size() > MAX_ADDRESS_LENGTH) return "the address is longer than 65536 bytes";
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(url[i + 1]) >= 0x80;
    if (c < 0x20 || c == 0x7F || c1) return "the address holds a control character";
  }
  return std::nullopt;
}

OpenerDecision<std::string> decide_open_url(const Json& args, std::string_view command,
                                            const GrantedScope* scope, const UriCheck& is_uri) {
  auto url = ArgumentReader(args, command).text("url");
  if (!url.value) return std::unexpected(std::move(url.rejection));
  // Choosing the program is not for pages: the system would run the text as a command line.
  if (args.contains("with") && !args["with"].is_null()) return std::unexpected(chosen_program_message());
  // Before any other look at the text: a refused address is not scanned or echoed.
  if (auto refusal = address_refusal(*url.value)) return std::unexpected(refused_address_message(*refusal));
  if (!url_scope_allows(scope, *url.value) || !is_uri(*url.value))
    return std::unexpected(not_allowed_url_message(*url.value));
  return std::move(*url.value);
}

OpenerDecision<std::vector<std::string>> decide_reveal(const Json& args, std::string_view command,
                                                       const PathChecks& checks) {
  auto paths = ArgumentReader(args, command).paths();
  if (!paths.value) return std::unexpected(std::move(paths.rejection));
  for (const auto& p : *paths.value) {
    if (!checks.is_absolute(p)) return std::unexpected(not_absolute_path_message(p));
    if (!checks.exists(p)) return std::unexpected(no_such_path_message(p));
  }
  return std::move(*paths.value);
}

namespace {

std::string joined(std::string_view head, std::string_view tail) {
  std::string text(head);
  text.append(tail);
  return text;
}

// "{what} {subject}: {reason}", or `if_unset` for a reason the system did not give.
std::string failure(std::string_view what, std::string_view subject, std::optional<std::string_view> reason,
                    std::string_view if_unset) {
  std::string text(what);
  text.append(" ").append(subject).append(": ").append(reason.value_or(if_unset));
  return text;
}

}  // namespace

std::string chosen_program_message() { return "opening with a chosen program is not supported"; }

std::string refused_address_message(std::string_view refusal) {
  return joined("Not allowed to open url: ", refusal);
}

std::string not_allowed_url_message(std::string_view url) { return joined("Not allowed to open url ", url); }

std::string not_absolute_path_message(std::string_view path) {
  return joined("not an absolute path: ", path);
}

std::string no_such_path_message(std::string_view path) { return joined("no such file or folder: ", path); }

std::string unopenable_address_message(std::string_view refusal) {
  return joined("cannot open the address: ", refusal);
}

std::string open_failed_message(std::string_view url, std::optional<std::string_view> reason) {
  return failure("cannot open", url, reason, "no application to open it");
}

std::string show_failed_message(std::string_view path, std::optional<std::string_view> reason) {
  return failure("cannot show", path, reason, "no application for folders");
}

std::vector<std::string_view> UrlOpener::page_scripts() const {
  if (!options_.open_js_links_on_click) return {};
  return {generated::url_opener_link_click_script()};
}

}  // namespace korvane::shell
