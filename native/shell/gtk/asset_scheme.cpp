// korvane://localhost/<path>: the pages, served from the asset store with their content type;
// a path the catalogue does not hold, or any other origin of the scheme, gets a plain-text 404.
#include <string>

#include "asset_scheme.h"

#include "korvane/shell/app_origin.h"
#include "owned.h"
#include "scheme_response.h"
#include "secure_scheme.h"

namespace korvane::shell::gtk {
namespace {

// The scheme of the application's origin ("korvane" of korvane://localhost).
constexpr std::string_view APP_SCHEME = APP_ORIGIN.substr(0, APP_ORIGIN.find(':'));

// The pages may be kept, but are asked for again each time they are used.
const ResponseHeaders PAGE_HEADERS{"no-cache", false, {}};

void not_found(WebKitURISchemeRequest* request, const std::string& path) {
  const std::string text = not_in_catalogue_text(path);
  GBytesPtr body(g_bytes_new(text.data(), text.size()));
  respond(request, 404, "Not Found", "text/plain; charset=utf-8", body.get(), PAGE_HEADERS);
}

// The path as an address without query or fragment writes it.
std::string raw_path(std::string_view address) {
  if (is_app_address(address)) address.remove_prefix(APP_ORIGIN.size());
  return std::string(address);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* store = static_cast<const AssetStore*>(data);
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  // Read without its query and fragment: they name no file, and their escapes cannot fail it.
  const std::string_view whole(raw_uri ? raw_uri : "");
  const std::string file_address(whole.substr(0, whole.find_first_of("?#")));
  GUriPtr uri(g_uri_parse(file_address.c_str(), G_URI_FLAGS_NONE, nullptr));
  // An address whose path cannot be decoded (a broken escape, an escaped NUL) names no file.
  if (!uri) return not_found(request, raw_path(file_address));
  std::string path = g_uri_get_path(uri.get());  // already percent-decoded
  if (path.empty() || path == "/") path = "/index.html";

  // The engine hands the address over as the page wrote it (the scheme is not a special one):
  // only the exact origin is the application's, not another port, user part, letter case or a
  // trailing dot.
  if (!is_app_address(whole) || !store) return not_found(request, path);
  auto bytes = store->get(path);
  if (!bytes) return not_found(request, path);

  // The bytes keep the page and delete it with their last reference.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytesPtr body(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      owned));
  respond(request, 200, "OK", std::string(content_type_for(path)).c_str(), body.get(), PAGE_HEADERS);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetStore* store) {
  const std::string scheme(APP_SCHEME);
  register_secure_scheme(context, scheme.c_str(), serve, const_cast<AssetStore*>(store), nullptr);
}

}  // namespace korvane::shell::gtk
