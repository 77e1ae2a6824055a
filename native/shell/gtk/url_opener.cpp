#include <gio/gio.h>

#include <string>

#include "gtk_runtime.h"
#include "private_storage.h"
#include "url_opener_gio.h"

namespace korvane::shell::gtk {

Result<void> GioUrlOpener::open_url(std::string_view url, std::optional<std::string_view> with_app) {
  if (auto refusal = address_refusal(url))
    return fail("opener", "cannot open the address: " + std::string(*refusal));
  std::string uri(url);
  std::optional<std::string> app;
  if (with_app) app = std::string(*with_app);
  return run_on_main([&]() -> Result<void> {
    GError* error = nullptr;
    gboolean ok = FALSE;
    if (!app) {
      ok = with_user_umask([&] { return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error); });
    } else {
      GAppInfo* info =
          g_app_info_create_from_commandline(app->c_str(), nullptr, G_APP_INFO_CREATE_SUPPORTS_URIS, &error);
      if (info) {
        GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
        ok = with_user_umask([&] { return g_app_info_launch_uris(info, &uris, nullptr, &error); });
        g_object_unref(info);
      }
    }
    if (ok) return {};
    std::string why = error ? error->message : "no application to open it";
    if (error) g_error_free(error);
    return fail("opener", "cannot open " + uri + ": " + why);
  });
}

}  // namespace korvane::shell::gtk

namespace korvane::shell {

std::unique_ptr<UrlOpener> make_url_opener(UrlOpenerOptions options) {
  return std::make_unique<gtk::GioUrlOpener>(options);
}

}  // namespace korvane::shell
