// The running application on GTK: web context, windows by label, plug-ins, and run_application
// with its main loop.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app_window.h"
#include "asset_scheme.h"
#include "bridge.h"
#include "engine_requests.h"
#include "gtk_runtime.h"
#include "keyring.h"
#include "main_loop.h"
#include "navigation_policy.h"
#include "pixbuf.h"
#include "private_storage.h"
#include "url_opener.h"

namespace korvane::shell::gtk {
namespace {

// A render node under /dev/dri means a GPU the engine can composite with.
bool have_gpu() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const auto name = entry.path().filename().string();
    if ((name.starts_with("renderD") || name.starts_with("card")) &&
        ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

}  // namespace

// --- GtkRuntime ------------------------------------------------------------------------

GtkRuntime::GtkRuntime(Builder builder, AppContext context)
    : plugins_(std::move(builder.plugins())),
      handler_(builder.handler()),
      listeners_(builder.window_listeners()),
      setup_(builder.setup_hook()),
      context_(std::move(context)) {}

GtkRuntime::~GtkRuntime() = default;

AppWindowPtr GtkRuntime::get_window(std::string_view label) {
  std::lock_guard g(windows_lock_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<AppWindowPtr> GtkRuntime::create_window(WindowDesc desc) {
  return run_on_main([&]() -> Result<AppWindowPtr> {
    if (!valid_window_label(desc.label)) return fail(invalid_window_label_message(desc.label));
    if (get_window(desc.label)) return fail("a window labelled \"" + desc.label + "\" already exists");
    auto opened = GtkAppWindow::open(weak_from_this(), view_setup_, desc);
    if (!opened) return std::unexpected(opened.error());
    std::shared_ptr<GtkAppWindow> window = std::move(*opened);
    {
      std::lock_guard g(windows_lock_);
      windows_[desc.label] = window;
    }
    return AppWindowPtr(window);
  });
}

void GtkRuntime::spawn_task(std::function<void()> task) { tasks_.post(std::move(task)); }

Plugin* GtkRuntime::plugin(std::string_view name) {
  for (auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

AppWindowPtr GtkRuntime::window_for_view(WebKitWebView* view) {
  std::lock_guard g(windows_lock_);
  for (auto& [label, w] : windows_)
    if (w->web_view() == view) return w;
  return nullptr;
}

std::vector<std::shared_ptr<GtkAppWindow>> GtkRuntime::windows() {
  std::lock_guard g(windows_lock_);
  std::vector<std::shared_ptr<GtkAppWindow>> out;
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

Result<void> GtkRuntime::start() {
  if (context_.config.identifier.empty()) return fail("the application has no identifier");
  // The web view keeps its data in $XDG_DATA_HOME/<identifier>, its cache in $XDG_CACHE_HOME/<identifier>.
  const GStrPtr data_dir(
      g_build_filename(g_get_user_data_dir(), context_.config.identifier.c_str(), nullptr));
  const GStrPtr cache_dir(
      g_build_filename(g_get_user_cache_dir(), context_.config.identifier.c_str(), nullptr));
  // Before the web context exists: its processes inherit the file-creation mask.
  make_storage_private(data_dir.get(), cache_dir.get());

  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.get(),
                                                       "base-cache-directory", cache_dir.get(), nullptr));
  web_context_ = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (!web_context_) return fail("cannot create the web context");

  // A plain GObject, not a floating one: the reference it comes with is the runtime's.
  settings_ = adopt(webkit_settings_new());
  // Without a GPU the GL compositor runs on a software rasteriser: much memory and CPU for
  // nothing. Keep the engine's default where a render device exists.
  if (!have_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // What the schemes and each new view are handed.
  router_.emplace(handle(), context_.authority.get(), handler_,
                  [this](const std::function<void()>& fn) { guarded(fn); });
  const WindowOfView window_of = [this](WebKitWebView* view) { return window_for_view(view); };
  bridge_ = BridgeEnds{&*router_, window_of};
  page_scripts_.global_bridge = context_.config.global_bridge;
  for (std::string_view script : context_.bridge_scripts)
    if (!script.empty()) page_scripts_.scripts.emplace_back(script);
  for (const auto& plugin : plugins_)
    for (std::string_view script : plugin->page_scripts()) page_scripts_.scripts.emplace_back(script);
  view_setup_ =
      ViewSetup{web_context_.get(), settings_.get(), [this](WebKitWebView* view, const std::string& label) {
                  attach_navigation_policy(
                      view, [this](const std::string& address) { (void)open_externally(*this, address); });
                  attach_page_scripts(page_scripts_, view, label);
                  attach_engine_answers(view);
                }};

  refuse_downloads(web_context_.get());
  register_asset_scheme(web_context_.get(), context_.assets.get());
  install_bridge(web_context_.get(), bridge_);
  install_keyring(web_context_.get(), context_.config.identifier, window_of);

  const ImageView& icon = context_.default_window_icon;
  if (fills_picture(icon.width, icon.height, icon.rgba.size()))
    if (auto pb = pixbuf_from(icon)) gtk_window_set_default_icon(pb.get());

  auto app = handle();
  for (auto& p : plugins_) {
    guarded([&] { p->start(app); });
    if (fatal_) return {};
  }
  return {};
}

void GtkRuntime::run_setup_hook() {
  if (!setup_) return;
  guarded([&] {
    auto r = setup_(handle());
    if (!r) {
      setup_error_ = r.error();
      gtk_main_quit();
    }
  });
}

void GtkRuntime::window_event(const std::shared_ptr<GtkAppWindow>& window, const WindowEvent& event) {
  AppWindowPtr w = window;
  for (auto l : listeners_) guarded([&] { l(w, event); });
}

void GtkRuntime::window_closed(const std::string& label) {
  bool none_left;
  {
    std::lock_guard g(windows_lock_);
    windows_.erase(label);
    none_left = windows_.empty();
  }
  if (none_left && gtk_main_level() > 0) gtk_main_quit();
}

void GtkRuntime::fail_fatally(std::exception_ptr error) {
  if (!fatal_) fatal_ = error;
  if (gtk_main_level() > 0) gtk_main_quit();
}

Result<void> GtkRuntime::run() {
  if (auto r = start(); !r) return r;
  if (fatal_) std::rethrow_exception(fatal_);

  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkRuntime*>(data)->run_setup_hook();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();

  if (fatal_) std::rethrow_exception(fatal_);
  int code = 0;
  if (setup_error_) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup_error_->message.c_str());
    code = 101;
  }
  // Close what is left so the web processes end and flush their storage, then end the process
  // without running static destructors under the detached threads that may still be working.
  for (auto& w : windows())
    if (w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(w->gtk_window()));
  web_context_.reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace korvane::shell::gtk

namespace korvane::shell {

Result<void> run_application(Builder builder, AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
  // The class part of the windows' WM_CLASS is the product's name, as the desktop entry's
  // StartupWMClass says, whatever name the executable was started by (GDK would take it from
  // that name: a link or a renamed copy would not match the entry).
  if (!context.config.product_name.empty()) gdk_set_program_class(context.config.product_name.c_str());
  // The runtime lives until the process ends (run ends it): the handles that its parts keep of it
  // (its router's, the plug-ins') are never let go.
  return std::make_shared<gtk::GtkRuntime>(std::move(builder), std::move(context))->run();
}

}  // namespace korvane::shell
