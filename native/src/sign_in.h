// The browser sign-in's process-wide state: the pending result, the attempt's deadline and its
// clock, and the page address a page asked to remember; each in a slot of its own (slot.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/shell/window.h"
#include "slot.h"

namespace korvane {

// The result of a browser sign-in: the session token and the user's e-mail address.
struct AuthResult {
  std::string jwt;    // never empty in a stored result
  std::string email;  // empty when the callback carried none
  friend bool operator==(const AuthResult&, const AuthResult&) = default;
};

using SignInClock = std::chrono::steady_clock;
using SignInDeadline = SignInClock::time_point;

// How long a browser sign-in attempt stays pending after store_app_url or open_in_browser.
// A provider sign-in can take a while: an account picker, a password manager to unlock, a second
// factor fetched from a phone, a code that arrives by SMS or e-mail, perhaps a consent screen.
// Fifteen minutes covers a slow but normal run of all of them (e-mailed codes are commonly valid
// for 10-15 minutes), while an attempt left behind stops the listener from taking callbacks
// soon after, instead of keeping it open for the rest of the run.
inline constexpr std::chrono::minutes SIGN_IN_ATTEMPT_LIFETIME{15};

// Which browser sign-in attempt: the count of starts and renewals so far (the first one is 1).
using SignInAttempt = std::uint64_t;

// The pending attempt: its deadline while it is pending, and the number of the last start or
// renewal, which stays when the attempt ends or lapses.
struct PendingSignIn {
  std::optional<SignInDeadline> deadline;
  SignInAttempt attempt = 0;
};

// The pending sign-in result, and the reload of window "main" that the refresh task asks for so
// that a sign-in page loaded afresh takes it. The two share the slot's lock, so a page that has
// taken the result is never reloaded by the task, and a page that such a reload is replacing does
// not take the result from the page that comes after it. Documents are told apart by the window's
// PageSerial (korvane/shell/window.h).
class AuthResultSlot {
 public:
  constexpr AuthResultSlot() = default;

  // Fills or empties the result; a reload hand-over under way stays under way.
  void store(std::optional<AuthResult> result);
  // The callback listener's store of the result of `attempt`: false, and nothing stored, when a
  // session was kept since that attempt began (drop_for_kept_session), so the callback does not
  // count as accepted. A poisoned slot drops the result and answers true, as for any store.
  bool store_for(SignInAttempt attempt, AuthResult result);
  // A session has been kept: the result waiting, if any, is dropped, and no result of an attempt
  // up to `through` is stored from now on.
  void drop_for_kept_session(SignInAttempt through);
  // Moves the result out, whoever asks.
  std::optional<AuthResult> take();
  // Moves the result out for document `page` of window "main": nothing, and the result stays,
  // while a reload hand-over is under way or `page` is one that a handed-over reload replaces.
  std::optional<AuthResult> take_for_main_page(shell::PageSerial page);
  // The refresh task, before it asks window "main" to reload: true when a result is waiting, and
  // a hand-over is then under way (the page takes nothing) until finish_reload_hand_over; false,
  // and nothing under way, when none is waiting.
  bool start_reload_hand_over();
  // Ends the hand-over that start_reload_hand_over began: `page` is the document the reload was
  // handed to (the result then waits for a later one), or nothing when it could not be handed over
  // (a page being loaded again in a new web process takes the result as it loads).
  void finish_reload_hand_over(std::optional<shell::PageSerial> page);

  // Runs `f` on the slot's state under its lock, as Slot::with (tests poison it with it).
  template <class F>
  bool with(F&& f) {
    return slot_.with(std::forward<F>(f));
  }

 private:
  struct State {
    std::optional<AuthResult> result;
    SignInAttempt closed_through = 0;           // attempts whose results come too late: a session was kept
    int handing_over = 0;                       // refresh tasks between start_ and finish_reload_hand_over
    std::optional<shell::PageSerial> replaced;  // the last document a reload was handed to
  };
  Slot<State> slot_;
};

// The page address a page asked to remember; nothing reads it.
extern constinit Slot<std::string> APP_URL;
// The pending sign-in result: filled by the callback listener, taken by check_auth_result.
extern constinit AuthResultSlot AUTH_RESULT;
// The pending browser sign-in attempt.
extern constinit Slot<PendingSignIn> PENDING_SIGN_IN;

// The clock behind the attempt's deadline: monotonic. A different source of time points can be
// put in its place (tests drive the deadline with it); null puts the steady clock back.
using SignInClockFn = SignInDeadline (*)();
void set_sign_in_clock(SignInClockFn clock);
SignInDeadline sign_in_now();

// Starts or renews the browser sign-in attempt: its deadline is now + SIGN_IN_ATTEMPT_LIFETIME.
void start_sign_in_attempt();
// Tests and empties the attempt: its number when one was pending and its deadline has not passed
// (the attempt has then ended); nothing when none was, it had lapsed, or the slot is poisoned.
std::optional<SignInAttempt> end_pending_sign_in();

// Whether window "main" showing `address` means that a session is kept: the pages go to the home
// page only with one, after a sign-in by any road or with a session kept from an earlier run.
bool shows_kept_session(std::string_view address);
// A session is kept, by whatever road: the browser sign-in attempt ends, and a result that no
// sign-in page has taken is dropped (and one of an earlier attempt that the listener is storing
// just now is refused), so it cannot sign the user in as someone else after a sign-out.
void end_sign_in_for_kept_session();
// The window-event listener that carries that out: window "main" shows a page that means a kept
// session (shows_kept_session).
void on_main_page_shown(const shell::AppWindowPtr& window, const shell::WindowEvent& event);

}  // namespace korvane
