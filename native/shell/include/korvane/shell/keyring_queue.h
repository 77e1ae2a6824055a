// The keyring scheme's requests, served one at a time: which one goes next, what each outcome
// answers, which deadline runs meanwhile, and which key is remembered after it. A key is remembered
// only once the keyring has stored it or handed it over; a store that is dropped, fails or runs past
// its bound leaves nothing, and the next request asks the keyring again. The platform carries out
// the steps returned here and reports what its calls on the bus gave.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/keyring_rules.h"

namespace korvane::shell {

using KeyringRequestId = std::uint64_t;

// One thing for the platform to do, in the order given.
struct KeyringStep {
  enum class Kind {
    answer,     // reply `answer` to `request` and end it: its calls cancelled, its prompt dismissed
    look_up,    // ask the keyring for the key
    store_new,  // make a new key and ask the keyring to store it
    deadline,   // from now, `request` has `wait` (in place of the deadline it had); then expired()
  };
  Kind kind;
  KeyringRequestId request;
  KeyringAnswer answer{};
  std::chrono::seconds wait{};

  bool operator==(const KeyringStep&) const = default;
};

using KeyringSteps = std::vector<KeyringStep>;

// Where the request being served stands.
enum class KeyringPhase {
  idle,        // none is served
  looking_up,  // the keyring is asked for the key
  storing,     // the keyring is asked to store a new key
};

class KeyringQueue {
 public:
  // A request arrives. First every queued one in `gone` (its page has gone since it came:
  // keyring_request_gone) is answered page_gone and leaves, the one being served too.
  KeyringSteps arrive(KeyringRequestId id, KeyringMode mode, const std::vector<KeyringRequestId>& gone);

  // What the keyring gave the request being served. A report for any other request (one that was
  // answered or dropped already) changes nothing and gives no steps.
  KeyringSteps found(KeyringRequestId id, std::string key);   // the lookup handed a key over
  KeyringSteps found_none(KeyringRequestId id);               // the lookup found none
  KeyringSteps stored(KeyringRequestId id, std::string key);  // the new key is in the keyring
  KeyringSteps failed(KeyringRequestId id, KeyringOutcome outcome, std::string_view detail = {});
  // The keyring shows a prompt of its own, waiting for the user; and that prompt is over.
  KeyringSteps prompt_shown(KeyringRequestId id);
  KeyringSteps prompt_over(KeyringRequestId id);
  // The request's deadline passed.
  KeyringSteps expired(KeyringRequestId id);

  std::optional<KeyringRequestId> serving() const;
  KeyringPhase phase() const { return phase_; }
  bool prompting() const { return prompting_; }
  // The key the keyring is known to hold (base64), once it stored it or handed it over.
  const std::optional<std::string>& key() const { return key_; }
  // The requests waiting, the one being served first.
  std::vector<KeyringRequestId> queued() const;

 private:
  struct Entry {
    KeyringRequestId id;
    KeyringMode mode;
  };

  bool is_served(KeyringRequestId id) const;
  // Answers the request being served, and goes on with the next.
  KeyringSteps finish(KeyringAnswer answer);
  // Serves the front request unless one is served already.
  void serve_front(KeyringSteps& steps);

  std::deque<Entry> queue_;  // the front one is served once phase_ is not idle
  KeyringPhase phase_ = KeyringPhase::idle;
  bool prompting_ = false;
  std::optional<std::string> key_;
};

}  // namespace korvane::shell
