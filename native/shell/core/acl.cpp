/*
 * Decides whether a caller may run a named command and whether a URL falls within a granted scope.
 * AccessAuthority holds a permission catalogue and the main window's capability. Its check looks
 * the command up in the capability's denied and allowed maps and returns the grant entries whose
 * context and label patterns fit the caller, or a refusal built from not_allowed_message.
 * global_scope returns the scope stored under a manifest key, which url_scope_allows then tests
 * against a URL.
 */
#include "korvane/shell/acl.h"

#include <string>
#include <utility>

#include "korvane/shell/command_name.h"

namespace korvane::shell {
namespace {

std::unexpected<Error> refuse(std::string_view command) { return fail(not_allowed_message(command)); }

// A local context admits only local callers; any other context needs a remote URL pattern that
// matches the caller's origin, so a non-local context without remote_url matches nobody.
bool context_matches(const ExecutionContext& context, const Caller& caller) {
  if (context.local) return caller.local;
  return context.remote_url && context.remote_url->matches(caller.origin);
}

bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

// The caller's label is tried against both the webview and the window patterns, and either one
// matching is enough.
bool entry_matches(const GrantedCommand& entry, const Caller& caller) {
  return context_matches(entry.context, caller) && (any_matches(entry.webview_patterns, caller.label) ||
                                                    any_matches(entry.window_patterns, caller.label));
}

// An entry that is not an object, has no string "url", or whose pattern fails to compile never
// matches.
bool scope_entry_matches(const Json& entry, std::string_view url) {
  if (!entry.is_object()) return false;
  auto it = entry.find("url");
  if (it == entry.end() || !it->is_string()) return false;
  auto pattern = WildcardPattern::compile(it->get_ref<const std::string&>());
  return pattern && pattern->matches(url);
}

}  // namespace

std::string not_allowed_message(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

AccessAuthority::AccessAuthority(PermissionCatalogue catalogue, MainWindowCapability capability)
    : catalogue_(std::move(catalogue)), capability_(std::move(capability)) {}

Result<std::vector<const GrantedCommand*>> AccessAuthority::check(std::string_view command,
                                                                  const Caller& caller) const {
  // Success with an empty list means "allowed, with no grant entries"; callers cannot tell it
  // apart from grants by the result alone.
  const bool builtin = command.starts_with(PLUGIN_PREFIX);
  // The application's own pages call the application's commands without any grant.
  if (!builtin && caller.local && !capability_.checks_app_commands) {
    return std::vector<const GrantedCommand*>{};
  }
  const std::string key(command);
  // Denial is checked first, so a command listed as both denied and allowed is refused.
  if (capability_.denied_commands.contains(key)) return refuse(command);
  auto it = capability_.allowed_commands.find(key);
  if (it == capability_.allowed_commands.end()) return refuse(command);
  std::vector<const GrantedCommand*> matched;
  for (const auto& entry : it->second)
    if (entry_matches(entry, caller)) matched.push_back(&entry);
  // A command that is allowed but has no entry fitting this caller is refused as well.
  if (matched.empty()) return refuse(command);
  return matched;
}

const GrantedScope* AccessAuthority::global_scope(std::string_view manifest_key) const {
  auto it = capability_.global_scopes.find(std::string(manifest_key));
  return it == capability_.global_scopes.end() ? nullptr : &it->second;
}

std::unique_ptr<AccessAuthority> new_access_authority(PermissionCatalogue catalogue,
                                                      MainWindowCapability capability) {
  return std::make_unique<AccessAuthority>(std::move(catalogue), std::move(capability));
}

bool url_scope_allows(const GrantedScope* scope, std::string_view url) {
  if (scope == nullptr) return false;
  // Deny entries are tried first, so a URL matching both lists is refused; a URL matching neither
  // is refused too.
  for (const auto& entry : scope->deny_entries)
    if (scope_entry_matches(entry, url)) return false;
  for (const auto& entry : scope->allow_entries)
    if (scope_entry_matches(entry, url)) return true;
  return false;
}

}  // namespace korvane::shell
