// Permission model, the granted capability of a window, and the access authority that checks
// every script-bridge call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/shell/app_origin.h"
#include "korvane/shell/command.h"
#include "korvane/shell/json.h"
#include "korvane/shell/pattern.h"

namespace korvane::shell {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<Json>> scope_allow;
  std::optional<std::vector<Json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> permission_version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<Json> global_scope_schema;
};

using PermissionCatalogue = std::map<std::string, PermissionManifest>;

struct ExecutionContext {
  bool local = true;
  std::optional<WildcardPattern> remote_url;  // for remote contexts, matched against the caller's origin
};

struct GrantedCommand {
  ExecutionContext context;
  std::vector<WildcardPattern> window_patterns;
  std::vector<WildcardPattern> webview_patterns;
  std::optional<std::uint64_t> scope_ref;
};

struct GrantedScope {
  std::vector<Json> allow_entries;
  std::vector<Json> deny_entries;
};

struct MainWindowCapability {
  std::map<std::string, std::vector<GrantedCommand>> allowed_commands;
  std::map<std::string, std::vector<GrantedCommand>> denied_commands;
  std::map<std::uint64_t, GrantedScope> command_scopes;
  std::map<std::string, GrantedScope> global_scopes;
  bool checks_app_commands = false;
};

class AccessAuthority {
 public:
  AccessAuthority(PermissionCatalogue catalogue, MainWindowCapability capability);

  // The check of every bridge call. `command` is the full name ("greet",
  // "plugin:window|set_fullscreen"). On refusal the error message is
  // "Command <command> not allowed by ACL".
  Result<std::vector<const GrantedCommand*>> check(std::string_view command, const Caller& caller) const;
  // Scope entries for a plug-in (global scope under its manifest key), empty when none.
  const GrantedScope* global_scope(std::string_view manifest_key) const;

 private:
  // Set once by the constructor and never changed after, so checks from any thread need no lock.
  PermissionCatalogue catalogue_;
  MainWindowCapability capability_;
};

// "Command <command> not allowed by ACL": the refusal of the access check, as pages receive it.
std::string not_allowed_message(std::string_view command);

std::unique_ptr<AccessAuthority> new_access_authority(PermissionCatalogue catalogue,
                                                      MainWindowCapability capability);

// The URL opener's scope for page-called addresses: entries are {"url": "<wildcard pattern>"}.
// A matching deny entry refuses; otherwise one allow entry must match. No scope refuses all.
bool url_scope_allows(const GrantedScope* scope, std::string_view url);

}  // namespace korvane::shell
