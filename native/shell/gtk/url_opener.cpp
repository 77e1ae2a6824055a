// The URL-opener plug-in on GIO: addresses go to the user's default handler for their scheme.
// Its page commands, decided in core (decide_open_url, decide_reveal) and carried out here:
// open_url opens what the checks let through; reveal_item_in_dir shows files in the file manager.
#include <gio/gio.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url_opener.h"

#include "gtk_runtime.h"
#include "korvane/shell/command.h"
#include "korvane/shell/url_opener.h"
#include "main_loop.h"
#include "owned.h"
#include "private_storage.h"

namespace korvane::shell::gtk {
namespace {

// The runtime behind a request's application handle.
GtkRuntime* gtk_runtime_of(const CommandRequest& request) {
  // Null when the runtime is not a GtkRuntime; handle then checks open_url with no scope.
  return dynamic_cast<GtkRuntime*>(request.app().runtime().get());
}

class GioUrlOpener : public UrlOpener {
 public:
  explicit GioUrlOpener(UrlOpenerOptions options) : UrlOpener(options) {}
  Result<void> open_url(std::string_view url, std::optional<std::string_view> with_app) override;
  bool handle(std::string_view command, CommandRequest& request) override;
};

const GrantedScope* opener_scope(GtkRuntime& rt) {
  const AccessAuthority* authority = rt.authority();
  // With no authority the scope is null, and that null goes on to the scope checks unchanged.
  return authority ? authority->global_scope(UrlOpener::NAME) : nullptr;
}

// What GLib says of the addresses and paths that pages hand the opener.
bool is_uri(const std::string& url) { return g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr); }

// The first check asks whether a path is absolute, the second whether anything exists there;
// decide_reveal uses both.
const PathChecks PATH_CHECKS{
    [](const std::string& p) -> bool { return g_path_is_absolute(p.c_str()); },
    [](const std::string& p) -> bool { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); },
};

// The system's reason for a failure, where it gave one.
std::optional<std::string_view> reason_of(const GError* error) {
  if (!error) return std::nullopt;
  return std::string_view(error->message);
}

// The desktop's file manager selects the items (org.freedesktop.FileManager1); without one,
// the folder of the first item opens in the default application for folders.
Result<void> reveal(const std::vector<std::string>& paths) {
  bool shown = false;
  // With no session bus address in the environment, D-Bus is skipped and the folder fallback runs.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus) {
      // uris owns the converted strings while list points at them, ending in the null that the ^as
      // format needs.
      std::vector<GStrPtr> uris;
      std::vector<const char*> list;
      for (const auto& p : paths)
        list.push_back(uris.emplace_back(g_filename_to_uri(p.c_str(), nullptr, nullptr)).get());
      list.push_back(nullptr);
      // ShowItems takes the URI array and an empty startup id; the call waits at most 3000 ms.
      GVariantPtr result(g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", list.data(), ""), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr));
      // Any reply counts as shown; a timeout or an absent file manager gives null and falls
      // through.
      shown = result != nullptr;
    }
  }
  if (shown) return {};

  // A single directory opens itself: [/home/u/docs] opens docs, while [/home/u/a.txt] or any two
  // items open the first item's parent, /home/u.
  const bool one_folder = g_file_test(paths.front().c_str(), G_FILE_TEST_IS_DIR) && paths.size() == 1;
  GStrPtr folder(one_folder ? g_strdup(paths.front().c_str()) : g_path_get_dirname(paths.front().c_str()));
  GStrPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  GErrorPtr error;
  // The launch runs only when the folder converted to a URI; a failed conversion leaves error
  // empty.
  const bool ok = folder_uri && with_user_umask([&] {
                    return g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, out(error));
                  });
  if (ok) return {};
  return fail(show_failed_message(paths.front(), reason_of(error.get())));
}

}  // namespace

bool open_externally(GtkRuntime& runtime, const std::string& url) {
  auto* opener = dynamic_cast<UrlOpener*>(runtime.plugin(UrlOpener::NAME));
  // Refused addresses and scopes return false before the opener runs; a failed launch is logged,
  // not thrown.
  if (!opener || address_refusal(url) || !url_scope_allows(opener_scope(runtime), url)) return false;
  if (auto r = opener->open_url(url); !r) {
    std::fprintf(stderr, "korvane: %s\n", r.error().message.c_str());
    return false;
  }
  return true;
}

Result<void> GioUrlOpener::open_url(std::string_view url, std::optional<std::string_view> with_app) {
  if (auto refusal = address_refusal(url)) return fail(unopenable_address_message(*refusal));
  // Owned copies give GIO null-terminated strings, which a string_view need not be.
  std::string uri(url);
  std::optional<std::string> app;
  if (with_app) app = std::string(*with_app);
  // The GIO launch runs on the main loop, and its Result is returned from there.
  return run_on_main([&]() -> Result<void> {
    GErrorPtr error;
    gboolean ok = FALSE;
    if (!app) {
      ok = with_user_umask(
          [&] { return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, out(error)); });
    } else {
      // with_app is a command line; the created app info is told that it accepts URIs.
      auto info = adopt(g_app_info_create_from_commandline(app->c_str(), nullptr,
                                                           G_APP_INFO_CREATE_SUPPORTS_URIS, out(error)));
      if (info) {
        // A one-element list built on the stack, its next and prev null, instead of an allocated
        // GList.
        GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
        ok = with_user_umask([&] { return g_app_info_launch_uris(info.get(), &uris, nullptr, out(error)); });
      }
    }
    if (ok) return {};
    return fail(open_failed_message(uri, reason_of(error.get())));
  });
}

bool GioUrlOpener::handle(std::string_view command, CommandRequest& request) {
  if (command == "open_url") {
    GtkRuntime* rt = gtk_runtime_of(request);
    // decide_open_url checks the arguments, the scope and is_uri; its error becomes the rejection
    // text.
    auto url = decide_open_url(request.args(), request.name(), rt ? opener_scope(*rt) : nullptr, is_uri);
    if (!url) {
      request.reject(std::move(url.error()));
      return true;
    }
    // open_url checks the address again before it launches.
    if (auto opened = open_url(*url, std::nullopt); !opened)
      request.reject(opened.error().message);
    else
      request.resolve(nullptr);
    return true;
  }
  if (command == "reveal_item_in_dir") {
    auto paths = decide_reveal(request.args(), request.name(), PATH_CHECKS);
    if (!paths) {
      request.reject(std::move(paths.error()));
      return true;
    }
    if (auto shown = reveal(*paths); !shown)
      request.reject(shown.error().message);
    else
      request.resolve(nullptr);
    return true;
  }
  return false;  // open_path and anything else: "not supported"
}

}  // namespace korvane::shell::gtk

namespace korvane::shell {

// The GTK backend's factory returns a GioUrlOpener.
std::unique_ptr<UrlOpener> make_url_opener(UrlOpenerOptions options) {
  return std::make_unique<gtk::GioUrlOpener>(options);
}

}  // namespace korvane::shell
