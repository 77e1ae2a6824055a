// The program built with a test catalogue (storage_page/) in place of the pages: everything
// else is the real program.
#include "korvane/e2e/catalogue.h"
#include "run_app.h"

int main() {
  return korvane::run_main([] {
    korvane::Platform platform = korvane::default_platform();
    platform.embedded_assets = korvane::e2e::embedded_assets;
    platform.make_url_opener = korvane::shell::make_url_opener;
    platform.make_global_shortcuts = korvane::shell::make_global_shortcuts;
    platform.run_application = korvane::shell::run_application;
    korvane::run_app(platform);
  });
}
