// URL-opener plug-in: hands addresses to the system's default handler.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/acl.h"
#include "korvane/shell/json.h"
#include "korvane/shell/plugin.h"

namespace korvane::shell {

struct UrlOpenerOptions {
  bool open_js_links_on_click = true;  // the page script that sends link clicks to the system
};

// The longest address the opener takes, far above any real one: a longer text is refused before
// any work is done on it.
inline constexpr std::size_t MAX_ADDRESS_LENGTH = 64 * 1024;

// Why the system must not be handed `url`, or nothing when it may be: longer than
// MAX_ADDRESS_LENGTH, or holding a control character (C0, DEL or C1; the system cuts an address
// at a NUL, after every check made on the whole text). Every way into the system's opener asks.
std::optional<std::string_view> address_refusal(std::string_view url);

// A page's call to one of the opener's commands as the opener decides it: what to hand to the
// system, or the text that the call is refused with.
template <class T>
using OpenerDecision = std::expected<T, std::string>;

// Whether the system takes a text as a URI; asked only of an address that every other rule let
// through.
using UriCheck = std::function<bool(const std::string& url)>;

// open_url, called by a page with `args` under the name `command`: the address for the system's
// default handler. Refused, in this order: without a "url" string (the argument readers' text);
// with a chosen program ("with" present and not null); by address_refusal() (the address is not
// echoed); outside `scope` (null: no scope, nothing allowed) or not a URI by `is_uri`.
OpenerDecision<std::string> decide_open_url(const Json& args, std::string_view command,
                                            const GrantedScope* scope, const UriCheck& is_uri);

// What the system says of a path, for reveal_item_in_dir: `exists` is asked only of an absolute one.
struct PathChecks {
  std::function<bool(const std::string& path)> is_absolute;
  std::function<bool(const std::string& path)> exists;
};

// reveal_item_in_dir, called by a page: the paths to show, in the order given. Refused without
// paths (the argument readers' text), or at the first path, in order, that is not absolute or
// names nothing.
OpenerDecision<std::vector<std::string>> decide_reveal(const Json& args, std::string_view command,
                                                       const PathChecks& checks);

// The opener's texts, as pages receive them:
// "opening with a chosen program is not supported"
std::string chosen_program_message();
// "Not allowed to open url: {refusal}", `refusal` one of address_refusal()'s.
std::string refused_address_message(std::string_view refusal);
// "Not allowed to open url {url}"
std::string not_allowed_url_message(std::string_view url);
// "not an absolute path: {path}"
std::string not_absolute_path_message(std::string_view path);
// "no such file or folder: {path}"
std::string no_such_path_message(std::string_view path);
// "cannot open the address: {refusal}": UrlOpener::open_url given an address that
// address_refusal() refuses.
std::string unopenable_address_message(std::string_view refusal);
// "cannot open {url}: {reason}", with the system's reason, or "no application to open it" when it
// gave none.
std::string open_failed_message(std::string_view url, std::optional<std::string_view> reason);
// "cannot show {path}: {reason}", with the system's reason, or "no application for folders" when
// it gave none.
std::string show_failed_message(std::string_view path, std::optional<std::string_view> reason);

class UrlOpener : public Plugin {
 public:
  static constexpr std::string_view NAME = "url-opener";
  explicit UrlOpener(UrlOpenerOptions options = {}) : options_(options) {}
  std::string_view name() const override { return NAME; }
  // The link-click script, only while the options switch it on.
  std::vector<std::string_view> page_scripts() const final;
  // Native operation: no scope check. `with_app` empty: the system's default handler.
  virtual Result<void> open_url(std::string_view url,
                                std::optional<std::string_view> with_app = std::nullopt) = 0;

 private:
  UrlOpenerOptions options_;
};

std::unique_ptr<UrlOpener> make_url_opener(UrlOpenerOptions options = {});

}  // namespace korvane::shell
