/*
 * Fixed policy answers to the web engine's requests, plus two small classifiers with no state. The
 * first says whether a response is a download, from whether its type can be shown and from its
 * Content-Disposition header. The second says which context menu items stay.
 */
#include "korvane/shell/engine_requests.h"

namespace korvane::shell {

// Downloads and file choosers are cancelled, permissions and fullscreen are denied, and new
// windows get no view.
EngineAnswer decide_engine_request(EngineRequest request) {
  switch (request) {
    case EngineRequest::download:
    case EngineRequest::file_chooser:
      return EngineAnswer::cancel;
    case EngineRequest::print:
      return EngineAnswer::answer_unshown;
    case EngineRequest::http_authentication:
      // Our pages sign in through the service's API: a 401 reaches them as the answer it is.
      return EngineAnswer::continue_without_credentials;
    case EngineRequest::permission:
    case EngineRequest::permission_query:
    case EngineRequest::fullscreen:
      return EngineAnswer::deny;
    case EngineRequest::new_window:
      return EngineAnswer::no_view;
  }
  // Reached only for a value outside the listed enumerators, which is then denied.
  return EngineAnswer::deny;
}

namespace {

// Only ASCII white space is trimmed.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lowers ASCII letters only. Other bytes pass through unchanged.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The disposition type: what comes before the first ';', without the white space around it.
std::string_view disposition_type(std::string_view value) {
  // Without a ';', find gives npos and substr keeps the whole value.
  value = value.substr(0, value.find(';'));
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  return value;
}

// The second argument must already be lower case, because only a is lowered.
bool equals_ignoring_case(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower_b[i]) return false;
  return true;
}

}  // namespace

// A type that cannot be shown is always a download. Otherwise an empty header means shown, "
// Inline ; x" means shown, and "attachment; filename=a.txt" means download.
bool response_is_download(bool type_shown, std::string_view content_disposition) {
  if (!type_shown) return true;
  const std::string_view type = disposition_type(content_disposition);
  return !type.empty() && !equals_ignoring_case(type, "inline");
}

// Only items of kind other stay; every named item is removed.
bool context_menu_keeps(ContextMenuItem item) { return item == ContextMenuItem::other; }

}  // namespace korvane::shell
