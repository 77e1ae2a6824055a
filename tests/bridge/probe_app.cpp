// The program as it is assembled for the bridge tests: the real run_app, context, shell,
// permission tables, bridge scripts and command dispatcher, with two differences only: the
// catalogue holds the probe pages beside the application's own (its index.html is the probe,
// the application's start page is app-index.html), and no global shortcut is registered, so
// that F11 reaches the pages' own key handler. For the round-trip benchmark the probe also
// notes when each `greet` call arrives, and hands out the gaps between arrivals (a page awaiting
// one call after another makes each gap one full round trip) as "probe_arrivals".
#include <chrono>
#include <memory>
#include <vector>

#include "korvane/bridge_probe/catalogue.h"
#include "korvane/shell/builder.h"
#include "run_app.h"

namespace {

using namespace korvane::shell;

// Holds nothing: the pages' F11 handler is what the tests drive.
class NoGlobalShortcuts : public GlobalShortcuts {
 public:
  Result<void> register_shortcut(const Shortcut&) override { return fail("not in the probe"); }
  Result<void> unregister_shortcut(const Shortcut&) override { return fail("not registered"); }
  bool is_registered(const Shortcut&) override { return false; }
};

// Main thread only: the command handler runs there.
std::vector<std::chrono::steady_clock::time_point> greet_arrivals;

CommandHandler application_handler = nullptr;

bool timing_handler(CommandRequest request) {
  if (request.name() == "greet") greet_arrivals.push_back(std::chrono::steady_clock::now());
  if (request.name() != "probe_arrivals") return application_handler(std::move(request));
  Json gaps = Json::array();  // microseconds
  for (std::size_t i = 1; i < greet_arrivals.size(); ++i)
    gaps.push_back(
        std::chrono::duration<double, std::micro>(greet_arrivals[i] - greet_arrivals[i - 1]).count());
  greet_arrivals.clear();
  request.resolve(std::move(gaps));
  return true;
}

void probe_main() {
  korvane::Platform platform = korvane::default_platform();
  platform.embedded_assets = korvane::bridge_probe::embedded_assets;
  platform.make_url_opener = make_url_opener;
  platform.make_global_shortcuts = [](GlobalShortcutOptions) -> std::unique_ptr<GlobalShortcuts> {
    return std::make_unique<NoGlobalShortcuts>();
  };
  platform.run_application = [](Builder builder, AppContext context) {
    application_handler = builder.handler();
    builder.invoke_handler(timing_handler);
    return run_application(std::move(builder), std::move(context));
  };
  korvane::run_app(platform);
}

}  // namespace

int main() { return korvane::run_main(probe_main); }
