// The keyring scheme's queue: one request at a time, and a key remembered only once it is known.
#include "korvane/shell/keyring_queue.h"

#include <algorithm>
#include <utility>

namespace korvane::shell {

namespace {

KeyringStep answer_step(KeyringRequestId id, KeyringAnswer answer) {
  return {.kind = KeyringStep::Kind::answer, .request = id, .answer = std::move(answer)};
}

KeyringStep deadline_step(KeyringRequestId id, std::chrono::seconds wait) {
  return {.kind = KeyringStep::Kind::deadline, .request = id, .wait = wait};
}

}  // namespace

// First answers every queued request whose page is gone with page_gone and removes it. Then it
// queues the new id unless it is already queued, and serves the front.
KeyringSteps KeyringQueue::arrive(KeyringRequestId id, KeyringMode mode,
                                  const std::vector<KeyringRequestId>& gone) {
  KeyringSteps steps;
  const auto is_gone = [&](const Entry& e) { return std::ranges::find(gone, e.id) != gone.end(); };
  // The reset must come before the erase. Otherwise the next entry would inherit looking_up and be
  // treated as served without any lookup having started.
  if (!queue_.empty() && phase_ != KeyringPhase::idle && is_gone(queue_.front())) {
    phase_ = KeyringPhase::idle;
    prompting_ = false;
  }
  for (const Entry& e : queue_)
    if (is_gone(e)) steps.push_back(answer_step(e.id, keyring_answer(KeyringOutcome::page_gone)));
  std::erase_if(queue_, is_gone);
  if (std::ranges::none_of(queue_, [&](const Entry& e) { return e.id == id; }))
    queue_.push_back({.id = id, .mode = mode});
  serve_front(steps);
  return steps;
}

// Acts only for the request being served while in looking_up, so stale replies give no steps. The
// key is kept, and later requests get it without a lookup.
KeyringSteps KeyringQueue::found(KeyringRequestId id, std::string key) {
  if (!is_served(id) || phase_ != KeyringPhase::looking_up) return {};
  key_ = std::move(key);
  return finish(keyring_key_answer(*key_));
}

KeyringSteps KeyringQueue::found_none(KeyringRequestId id) {
  if (!is_served(id) || phase_ != KeyringPhase::looking_up) return {};
  // For a read, no key yields an answer of "no key yet". A create moves to storing and asks for a
  // new key.
  if (queue_.front().mode == KeyringMode::read) return finish(keyring_answer(KeyringOutcome::no_key_yet));
  phase_ = KeyringPhase::storing;
  return {{.kind = KeyringStep::Kind::store_new, .request = id}};
}

KeyringSteps KeyringQueue::stored(KeyringRequestId id, std::string key) {
  if (!is_served(id) || phase_ != KeyringPhase::storing) return {};
  key_ = std::move(key);
  return finish(keyring_key_answer(*key_));
}

KeyringSteps KeyringQueue::failed(KeyringRequestId id, KeyringOutcome outcome, std::string_view detail) {
  if (!is_served(id)) return {};
  return finish(keyring_answer(outcome, detail));
}

KeyringSteps KeyringQueue::prompt_shown(KeyringRequestId id) {
  if (!is_served(id)) return {};
  prompting_ = true;
  // While the prompt is up, the prompt bound replaces the bus wait.
  return {deadline_step(id, KEYRING_PROMPT_BOUND)};
}

KeyringSteps KeyringQueue::prompt_over(KeyringRequestId id) {
  // Acts only while a prompt is up, then returns to the bus wait.
  if (!is_served(id) || !prompting_) return {};
  prompting_ = false;
  return {deadline_step(id, KEYRING_BUS_WAIT)};
}

KeyringSteps KeyringQueue::expired(KeyringRequestId id) {
  if (!is_served(id)) return {};
  // The outcome depends on whether the deadline ran out during a prompt or during a plain bus
  // wait.
  return finish(keyring_answer(prompting_ ? KeyringOutcome::prompt_unanswered : KeyringOutcome::no_answer));
}

std::optional<KeyringRequestId> KeyringQueue::serving() const {
  if (phase_ == KeyringPhase::idle || queue_.empty()) return std::nullopt;
  return queue_.front().id;
}

std::vector<KeyringRequestId> KeyringQueue::queued() const {
  std::vector<KeyringRequestId> ids;
  for (const Entry& e : queue_) ids.push_back(e.id);
  return ids;
}

bool KeyringQueue::is_served(KeyringRequestId id) const { return serving() == id; }

// Callers have checked is_served, so the front is the served request. It is answered and popped,
// and the next one is served.
KeyringSteps KeyringQueue::finish(KeyringAnswer answer) {
  KeyringSteps steps{answer_step(queue_.front().id, std::move(answer))};
  queue_.pop_front();
  phase_ = KeyringPhase::idle;
  prompting_ = false;
  serve_front(steps);
  return steps;
}

void KeyringQueue::serve_front(KeyringSteps& steps) {
  // With the key known, the loop answers every queued request in one pass; three queued give three
  // answers. Without it, the loop stops after one lookup, because the phase leaves idle.
  while (phase_ == KeyringPhase::idle && !queue_.empty()) {
    const KeyringRequestId front = queue_.front().id;
    if (key_) {
      // Known already: no round trip on the bus.
      steps.push_back(answer_step(front, keyring_key_answer(*key_)));
      queue_.pop_front();
      continue;
    }
    phase_ = KeyringPhase::looking_up;
    // The deadline step comes before its look_up step.
    steps.push_back(deadline_step(front, KEYRING_BUS_WAIT));
    steps.push_back({.kind = KeyringStep::Kind::look_up, .request = front});
  }
}

}  // namespace korvane::shell
