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
    GErrorPtr error;
    gboolean ok = FALSE;
    if (!app) {
      ok = with_user_umask(
          [&] { return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, out(error)); });
    } else {
      auto info = adopt(g_app_info_create_from_commandline(app->c_str(), nullptr,
                                                           G_APP_INFO_CREATE_SUPPORTS_URIS, out(error)));
      if (info) {
        GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
        ok = with_user_umask([&] { return g_app_info_launch_uris(info.get(), &uris, nullptr, out(error)); });
      }
    }
    if (ok) return {};
    return glib_failure("opener", "cannot open " + uri, error.get(), "no application to open it");
  });
}

}  // namespace korvane::shell::gtk

namespace korvane::shell {

std::unique_ptr<UrlOpener> make_url_opener(UrlOpenerOptions options) {
  return std::make_unique<gtk::GioUrlOpener>(options);
}

}  // namespace korvane::shell
