// Decoding a call's address with GLib's URI parser. This file needs GLib alone, so that the fuzz
// target of the bridge's request reading (tests/fuzz) builds it as the program does; that is why
// it keeps its memory in GLib's own automatic owners rather than those of owned.h.
#include "bridge_address.h"

#include <glib.h>

#include <string_view>

namespace korvane::shell::gtk {

std::optional<std::string> command_of_address(const char* uri_text) {
  g_autoptr(GUri) uri = g_uri_parse(uri_text, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  const std::string path = g_uri_get_path(uri);
  // Exactly the page script's form: no user or port beside the host, no query (a fragment is
  // not part of what is asked for).
  const bool ours = host && std::string_view(host) == "localhost" && !g_uri_get_userinfo(uri) &&
                    g_uri_get_port(uri) == -1 && path.size() > 1 && path[0] == '/' && !g_uri_get_query(uri);
  if (!ours) return std::nullopt;
  g_autofree char* decoded = g_uri_unescape_string(path.c_str() + 1, nullptr);  // NULL for an escaped NUL
  if (!decoded) return std::nullopt;
  return std::string(decoded);
}

}  // namespace korvane::shell::gtk
