// The rules of korvane-keyring://localhost/, the pages' session key from the desktop's Secret
// Service: which requests it takes, what each outcome answers, how long it waits, and when a
// waiting request has lost its page. The platform's side only carries them out.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/shell/window.h"

namespace korvane::shell {

// How long a call on the bus may take before the keyring counts as not answering.
inline constexpr std::chrono::seconds KEYRING_BUS_WAIT{10};
// How long a prompt of the service's (to unlock a keyring) may wait for the user: long enough to
// type a password. Then the prompt is dismissed.
inline constexpr std::chrono::seconds KEYRING_PROMPT_BOUND{120};

enum class KeyringMode { read, create };

// One answer of the scheme. `cors` false: the answer carries no CORS headers, so a document of
// another origin cannot read it.
struct KeyringAnswer {
  int status;
  std::string_view reason;
  std::string body;
  bool cors = true;

  bool operator==(const KeyringAnswer&) const = default;
};

// What the platform knows of a request when it arrives.
struct KeyringAsk {
  std::string_view origin;  // the Origin header the engine set; empty when none
  bool top_page_ours;       // the requesting web view's top page is one of the application's
  std::string_view method;
  std::string_view path;
};

// What a request asks for, or the answer that refuses it at once. In order: another origin (or
// none) gets an answer it cannot read; our page below another origin's top page gets a readable
// refusal; then the preflight, POST only, and the two addresses /read and /create.
std::expected<KeyringMode, KeyringAnswer> admit_keyring_request(const KeyringAsk& ask);

// How a request that got to the keyring ended.
enum class KeyringOutcome {
  no_key_yet,         // a read found none
  no_service,         // no Secret Service on the session bus (or no session bus)
  no_answer,          // a call on the bus took longer than KEYRING_BUS_WAIT
  refused,            // the service answered with an error
  prompt_dismissed,   // the user dismissed the service's prompt
  prompt_unanswered,  // the prompt got no answer within KEYRING_PROMPT_BOUND and was dismissed
  left_the_bus,       // the service gave up its name while the request waited on it
  malformed,          // the service answered in a form it must not
  no_random,          // no random bytes for a new key
  page_gone,          // the page that asked has gone (nobody reads this answer)
};

// The answer for `key` (base64).
KeyringAnswer keyring_key_answer(std::string key);
// The answer for an outcome other than a key; `detail` is the service's own message for
// `refused` and is not used otherwise.
KeyringAnswer keyring_answer(KeyringOutcome outcome, std::string_view detail = {});

// Whether a queued request no longer has the page that asked: `asked` is the document its web
// view's window showed when it came (none when it came from a view of no window, which is never
// counted as gone), `shown` the one that window shows now (none once the window is closed).
bool keyring_request_gone(std::optional<PageSerial> asked, std::optional<PageSerial> shown);

}  // namespace korvane::shell
