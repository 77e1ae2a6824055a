// The keyring scheme's rules: admission in its order, every answer byte for byte, and when a
// queued request counts as gone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "korvane/shell/keyring_rules.h"

namespace korvane::shell {
namespace {

const std::string OWN = "korvane://localhost";

struct AdmissionCase {
  const char* what;
  KeyringAsk ask;
  std::optional<KeyringMode> mode;  // taken for this; else refused with `refusal`
  KeyringAnswer refusal;
};

TEST(KeyringAdmission, TakesOnlyPostsOfOurTopPagesToTheTwoAddresses) {
  const std::vector<AdmissionCase> cases = {
      {"read", {OWN, true, "POST", "/read"}, KeyringMode::read, {}},
      {"create", {OWN, true, "POST", "/create"}, KeyringMode::create, {}},
      // Another origin, or none, learns nothing: no CORS headers, whatever else it sends.
      {"other origin",
       {"http://127.0.0.1:8787", true, "POST", "/read"},
       {},
       {403, "Forbidden", "not for this page", false}},
      {"no origin", {"", true, "POST", "/read"}, {}, {403, "Forbidden", "not for this page", false}},
      {"origin that only starts like ours",
       {OWN + ".example", true, "POST", "/read"},
       {},
       {403, "Forbidden", "not for this page", false}},
      {"other origin, preflight",
       {"null", true, "OPTIONS", "/read"},
       {},
       {403, "Forbidden", "not for this page", false}},
      // Our page in a frame of another origin's top page: a refusal it can read, before the method.
      {"our frame below another top page",
       {OWN, false, "POST", "/read"},
       {},
       {403, "Forbidden", "not for this page"}},
      {"our frame's preflight",
       {OWN, false, "OPTIONS", "/create"},
       {},
       {403, "Forbidden", "not for this page"}},
      {"preflight", {OWN, true, "OPTIONS", "/read"}, {}, {204, "No Content", ""}},
      {"preflight of any address", {OWN, true, "OPTIONS", "/nothing"}, {}, {204, "No Content", ""}},
      {"GET", {OWN, true, "GET", "/read"}, {}, {405, "Method Not Allowed", "POST only"}},
      {"lower-case post", {OWN, true, "post", "/read"}, {}, {405, "Method Not Allowed", "POST only"}},
      {"no method", {OWN, true, "", "/read"}, {}, {405, "Method Not Allowed", "POST only"}},
      {"other address", {OWN, true, "POST", "/delete"}, {}, {404, "Not Found", "no such address"}},
      {"address with a trailing slash",
       {OWN, true, "POST", "/read/"},
       {},
       {404, "Not Found", "no such address"}},
      {"root", {OWN, true, "POST", "/"}, {}, {404, "Not Found", "no such address"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = admit_keyring_request(c.ask);
    if (c.mode) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.mode);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.refusal);
    }
  }
}

TEST(KeyringAnswers, EachOutcomeByteForByte) {
  struct Case {
    KeyringOutcome outcome;
    KeyringAnswer answer;
  };
  // The pages read 404 as "none yet" and 503 as "no keyring" (then they keep the session as they
  // do without one); every other status is an error: nothing is stored, a kept session stays.
  const std::vector<Case> cases = {
      {KeyringOutcome::no_key_yet, {404, "Not Found", "no key kept yet"}},
      {KeyringOutcome::no_service, {503, "Service Unavailable", "no keyring"}},
      {KeyringOutcome::no_answer, {504, "Gateway Timeout", "the keyring did not answer in time"}},
      {KeyringOutcome::prompt_dismissed,
       {500, "Internal Server Error", "the keyring refused: its prompt was dismissed"}},
      {KeyringOutcome::prompt_unanswered,
       {500, "Internal Server Error",
        "the keyring's prompt got no answer within 2 minutes and was dismissed"}},
      {KeyringOutcome::left_the_bus,
       {502, "Bad Gateway", "the keyring left the session bus before it answered"}},
      {KeyringOutcome::malformed, {502, "Bad Gateway", "the keyring answered in a form it must not"}},
      {KeyringOutcome::no_random, {500, "Internal Server Error", "no random bytes for a key"}},
      {KeyringOutcome::page_gone, {410, "Gone", "the page that asked has gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    EXPECT_EQ(keyring_answer(c.outcome, "ignored"), c.answer);
  }
  EXPECT_EQ(keyring_answer(KeyringOutcome::refused, "Access denied"),
            (KeyringAnswer{500, "Internal Server Error", "the keyring refused: Access denied"}));
  EXPECT_EQ(keyring_key_answer("a2V5"), (KeyringAnswer{200, "OK", "a2V5"}));
}

TEST(KeyringQueue, RequestIsGoneOnceItsWindowShowsAnotherDocumentOrCloses) {
  struct Case {
    const char* what;
    std::optional<PageSerial> asked, shown;
    bool gone;
  };
  const std::vector<Case> cases = {
      {"same document", 3, 3, false},
      {"first document", 1, 1, false},
      {"a later document", 3, 4, true},
      {"many documents later", 3, 40, true},
      {"the window closed", 3, std::nullopt, true},
      // Serials only grow; a different one is still another document (the window restarted it).
      {"an earlier serial", 3, 2, true},
      // A request from a view of no window cannot tell its document: it is served.
      {"asked from no window", std::nullopt, 5, false},
      {"asked from no window, none now", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keyring_request_gone(c.asked, c.shown), c.gone);
  }
}

}  // namespace
}  // namespace korvane::shell
