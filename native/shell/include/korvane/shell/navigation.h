// What the web view of the application's window may navigate to. The main frame stays on the
// application's own pages; frames inside them (the service's home page) load freely. A link that
// would leave the application, a new-window request and a plain click on a mailto: or tel: link go,
// when the user asked for them, to the system's default handler (the URL opener's scope decides).
//
// The engine asks about the navigations of every frame without saying which frame one is for, so
// the main frame is held where it can be told apart:
// - Before it leaves one of our pages. Each of our pages carries a beforeunload listener that asks
//   to stay, with a text that only the view's guard knows; the engine runs it only when the main
//   frame itself is about to be navigated away. The main frame goes on only to a page of the
//   application that a navigation has just been let go to; anything else (about:blank,
//   about:srcdoc, data:, blob:, another origin, a redirect through one) is refused there, before
//   its first request, and the page stays as it was.
// - At a redirect: a redirect into the application's origin is refused in any frame. The asset
//   scheme never redirects, so such a redirect always comes from another origin's answer.
// - At the response: a main-frame response from another origin is refused before it is shown.
// - After a commit, should anything have got past the above: a main frame that shows a document
//   not of ours is sent back at once to the page it replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::shell {

// A navigation that a frame of the view asks for, as the engine tells it (it does not tell which
// frame).
struct NavigationRequest {
  std::string address;
  bool new_window = false;    // it would open a new top-level window
  bool user_gesture = false;  // a click or key press of the user's started it
  bool redirect = false;      // a redirect in an answer, not a navigation of its own
};

// Let it go on or refuse it; and an address for the system's default handler (the backend hands
// it over when the URL opener's scope allows it).
struct NavigationVerdict {
  bool allow = true;
  std::optional<std::string> hand_out;
  friend bool operator==(const NavigationVerdict&, const NavigationVerdict&) = default;
};

// What the main frame does once it has committed a document.
struct CommitVerdict {
  enum class Step {
    stay,     // one of our pages
    go_back,  // back to the history entry before it, one of ours
    load,     // load `address`, the last of our pages it showed
    none,     // not ours, and there is no page of ours to go back to
  };
  Step step = Step::stay;
  std::string address;  // for load
  friend bool operator==(const CommitVerdict&, const CommitVerdict&) = default;
};

// An address the system's default handler takes even from a plain click: mailto: and tel:.
bool external_scheme(std::string_view address);

// The rules of one view's navigations: what it remembers between the engine's questions, and the
// answers. Used on the backend's main thread only.
class NavigationGuard {
 public:
  // Any frame's navigation.
  NavigationVerdict navigation(const NavigationRequest& request);
  // The response to the main frame's own document (the backend lets every other response through).
  NavigationVerdict main_frame_response(std::string_view address);
  // Our beforeunload listener's question: whether the main frame may leave the page it shows.
  NavigationVerdict leave_page();
  // The main frame started a load.
  void load_started();
  // The main frame committed `address`; `before` is the history entry before it, if any.
  CommitVerdict committed(std::string_view address, std::optional<std::string_view> before);
  // Whether a failed load of `address` keeps the page as it was, without the engine's error page in
  // its place: a refused or unreachable address of another origin does.
  static bool keeps_page_on_failure(std::string_view address);

 private:
  // The main frame was refused `address`: when the user's gesture asked for it, the system's
  // browser gets it instead. Either way no gesture is pending after it.
  std::optional<std::string> hand_out_if_asked(const std::string& address);

  // A navigation to one of our pages was let through and the main frame has not started a load
  // since: the next time the main frame leaves one of our pages, it is taken to be for that
  // navigation. (A frame's navigation to one of our pages sets it as well; should the main frame
  // then be let go elsewhere, the check after the commit brings it back.)
  bool own_page_next_ = false;
  // The address of the last navigation a user's gesture started (empty when the last one was not
  // the user's): what goes to the system's browser when it is refused for the main frame.
  std::string last_gesture_;
  // The last of our pages the main frame showed.
  std::string last_app_page_;
};

}  // namespace korvane::shell
