#include "korvane/shell/navigation.h"

#include "korvane/shell/app_origin.h"

namespace korvane::shell {

bool external_scheme(std::string_view address) {
  return address.starts_with("mailto:") || address.starts_with("tel:");
}

std::optional<std::string> NavigationGuard::hand_out_if_asked(const std::string& address) {
  std::optional<std::string> out;
  if (!address.empty() && address == last_gesture_ && !is_app_address(address)) out = address;
  last_gesture_.clear();
  return out;
}

NavigationVerdict NavigationGuard::navigation(const NavigationRequest& request) {
  if (request.new_window || external_scheme(request.address)) {
    NavigationVerdict refused{false, std::nullopt};
    if (request.user_gesture) refused.hand_out = request.address;
    return refused;
  }
  const bool own_page = is_app_address(request.address);
  if (own_page && request.redirect) return {false, std::nullopt};
  if (own_page) own_page_next_ = true;
  // Remembered so that a refusal for the main frame can tell a user's link from a script's
  // navigation or redirect.
  last_gesture_ = request.user_gesture ? request.address : std::string();
  return {};
}

NavigationVerdict NavigationGuard::main_frame_response(std::string_view address) {
  if (is_app_address(address)) return {};
  // Another origin in the main frame: not inside the application's window.
  return {false, hand_out_if_asked(std::string(address))};
}

NavigationVerdict NavigationGuard::leave_page() {
  const bool leave = own_page_next_;
  own_page_next_ = false;
  if (leave) return {};
  return {false, hand_out_if_asked(last_gesture_)};
}

void NavigationGuard::load_started() { own_page_next_ = false; }

CommitVerdict NavigationGuard::committed(std::string_view address, std::optional<std::string_view> before) {
  if (is_app_address(address)) {
    last_app_page_ = address;
    return {};
  }
  // Not one of our pages: back to the history entry before it, the page it replaced, or else to
  // the last page of ours the main frame showed.
  if (before && is_app_address(*before)) return {CommitVerdict::Step::go_back, {}};
  if (!last_app_page_.empty()) return {CommitVerdict::Step::load, last_app_page_};
  return {CommitVerdict::Step::none, {}};
}

bool NavigationGuard::keeps_page_on_failure(std::string_view address) { return !is_app_address(address); }

}  // namespace korvane::shell
