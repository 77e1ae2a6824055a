#include "commands.h"

#include <utility>

#include "korvane/shell/url_opener.h"
#include "main_window.h"
#include "web_url.h"

namespace korvane {

namespace {

using shell::CommandRequest;
using shell::Json;

// Whether the argument could be had; when not, the call is rejected with its text.
template <class T>
bool have_or_reject(CommandRequest& request, const shell::Result<T>& argument) {
  if (argument) return true;
  request.reject(argument.error().message);
  return false;
}

// The address for the default browser: what the system can take whole (the length first, before
// any other look at the text), and an absolute http or https address. Anything else is refused
// like a malformed argument: nothing is opened and no attempt starts.
shell::Result<std::string> browser_address(const CommandRequest& request) {
  auto url = request.text_arg("url");
  if (!url) return url;
  if (auto refusal = shell::address_refusal(*url)) return request.invalid_arg("url", *refusal);
  if (!is_web_address(*url)) return request.invalid_arg("url", "not an absolute http or https address");
  return url;
}

Json auth_result_json(const std::optional<AuthResult>& result) {
  if (!result) return nullptr;
  return Json::array({result->jwt, result->email});
}

}  // namespace

std::string greet(std::string_view name) {
  std::string text = "Hello, ";
  text.append(name).append("! This greeting was sent from Korvane's native side!");
  return text;
}

void store_app_url(std::string url) {
  APP_URL.store(std::move(url));
  start_sign_in_attempt();
}

std::string get_current_url(const shell::AppWindowPtr& window) {
  auto address = window->url();
  if (!address) return "unknown";
  return serialise_url(*address).value_or("unknown");
}

void open_in_browser(shell::ShellHandle app, std::string url) {
  start_sign_in_attempt();  // before the browser opens, so an immediate callback finds it pending
  if (auto* opener = app.plugin<shell::UrlOpener>()) (void)opener->open_url(url);
}

std::optional<AuthResult> check_auth_result(const shell::AppWindowPtr& caller) {
  if (caller && caller->label() == MAIN_WINDOW)
    if (auto page = caller->page_serial()) return AUTH_RESULT.take_for_main_page(*page);
  return AUTH_RESULT.take();
}

bool command_dispatcher(CommandRequest request) {
  const std::string& name = request.name();
  if (name == "greet") {
    auto who = request.text_arg("name");
    if (have_or_reject(request, who)) request.resolve(greet(*who));
  } else if (name == "store_app_url") {
    auto url = request.text_arg("url");
    if (!have_or_reject(request, url)) return true;
    store_app_url(std::move(*url));
    request.resolve(nullptr);
  } else if (name == "get_current_url") {
    auto window = request.window();
    if (have_or_reject(request, window)) request.resolve(get_current_url(*window));
  } else if (name == "open_in_browser") {
    shell::ShellHandle app = request.app();
    auto url = browser_address(request);
    if (!have_or_reject(request, url)) return true;
    open_in_browser(std::move(app), std::move(*url));
    request.resolve(nullptr);
  } else if (name == "check_auth_result") {
    auto caller = request.window();
    request.resolve(auth_result_json(check_auth_result(caller ? *caller : nullptr)));
  } else {
    return false;
  }
  return true;
}

}  // namespace korvane
