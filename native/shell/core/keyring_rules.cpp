// The keyring scheme's rules: admission, the answer of each outcome, when a request is gone.
#include "korvane/shell/keyring_rules.h"

#include "korvane/shell/app_origin.h"

namespace korvane::shell {

static_assert(KEYRING_PROMPT_BOUND == std::chrono::minutes(2), "the prompt's answer below names the bound");

namespace {

constexpr std::string_view NOT_FOR_THIS_PAGE = "not for this page";

KeyringAnswer server_error(std::string body) { return {500, "Internal Server Error", std::move(body)}; }
KeyringAnswer bad_gateway(std::string body) { return {502, "Bad Gateway", std::move(body)}; }

}  // namespace

std::expected<KeyringMode, KeyringAnswer> admit_keyring_request(const KeyringAsk& ask) {
  // The Origin header is the engine's: a document of another origin gets no readable answer.
  if (!is_app_origin(ask.origin))
    return std::unexpected(KeyringAnswer{403, "Forbidden", std::string(NOT_FOR_THIS_PAGE), false});
  // Our own page, but not at the top: refused in a way the page can read (so it does not take the
  // refusal for a missing keyring).
  if (!ask.top_page_ours)
    return std::unexpected(KeyringAnswer{403, "Forbidden", std::string(NOT_FOR_THIS_PAGE)});
  if (ask.method == "OPTIONS") return std::unexpected(KeyringAnswer{204, "No Content", ""});
  if (ask.method != "POST") return std::unexpected(KeyringAnswer{405, "Method Not Allowed", "POST only"});
  if (ask.path == "/read") return KeyringMode::read;
  if (ask.path == "/create") return KeyringMode::create;
  return std::unexpected(KeyringAnswer{404, "Not Found", "no such address"});
}

KeyringAnswer keyring_key_answer(std::string key) { return {200, "OK", std::move(key)}; }

KeyringAnswer keyring_answer(KeyringOutcome outcome, std::string_view detail) {
  switch (outcome) {
    case KeyringOutcome::no_key_yet:
      return {404, "Not Found", "no key kept yet"};
    case KeyringOutcome::no_service:
      return {503, "Service Unavailable", "no keyring"};
    case KeyringOutcome::no_answer:
      return {504, "Gateway Timeout", "the keyring did not answer in time"};
    case KeyringOutcome::refused:
      return server_error("the keyring refused: " + std::string(detail));
    case KeyringOutcome::prompt_dismissed:
      return server_error("the keyring refused: its prompt was dismissed");
    case KeyringOutcome::prompt_unanswered:
      return server_error("the keyring's prompt got no answer within 2 minutes and was dismissed");
    case KeyringOutcome::left_the_bus:
      return bad_gateway("the keyring left the session bus before it answered");
    case KeyringOutcome::malformed:
      return bad_gateway("the keyring answered in a form it must not");
    case KeyringOutcome::no_random:
      return server_error("no random bytes for a key");
    case KeyringOutcome::page_gone:
      return {410, "Gone", "the page that asked has gone"};
  }
  return server_error("the keyring failed");
}

bool keyring_request_gone(std::optional<PageSerial> asked, std::optional<PageSerial> shown) {
  if (!asked) return false;
  return !shown || *shown != *asked;
}

}  // namespace korvane::shell
