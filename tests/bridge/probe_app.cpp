// The program as it is assembled for the bridge tests: the real run_app, context, shell,
// permission tables, bridge scripts and command dispatcher, with two differences only: the
// catalogue holds the probe pages beside the application's own (its index.html is the probe,
// the application's start page is app-index.html), and no global shortcut is registered, so
// that F11 reaches the pages' own key handler.
#include <memory>

#include "app.h"
#include "korvane/bridge_probe/catalogue.h"
#include "korvane/shell/builder.h"

namespace {

using namespace korvane::shell;

// Holds nothing: the pages' F11 handler is what the tests drive.
class NoGlobalShortcuts : public GlobalShortcuts {
 public:
  Result<void> register_shortcut(const Shortcut&) override { return fail("shortcut", "not in the probe"); }
  Result<void> unregister_shortcut(const Shortcut&) override { return fail("shortcut", "not registered"); }
  bool is_registered(const Shortcut&) override { return false; }
};

void probe_main() {
  korvane::Platform platform = korvane::default_platform();
  platform.embedded_assets = korvane::bridge_probe::embedded_assets;
  platform.make_url_opener = make_url_opener;
  platform.make_global_shortcuts = [](GlobalShortcutOptions) -> std::unique_ptr<GlobalShortcuts> {
    return std::make_unique<NoGlobalShortcuts>();
  };
  platform.run_application = run_application;
  korvane::run_app(platform);
}

}  // namespace

int main() { return korvane::run_main(probe_main); }
