// The executable's entry: runtime support around app_main, which runs the application on the
// GTK backend.
#include "run_app.h"

namespace {

void app_main() {
  korvane::Platform platform = korvane::default_platform();
  platform.make_url_opener = korvane::shell::make_url_opener;
  platform.make_global_shortcuts = korvane::shell::make_global_shortcuts;
  platform.run_application = korvane::shell::run_application;
  korvane::run_app(platform);
}

// The program reads no argument: they are the runtime's only.
int process_main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return korvane::run_main(app_main);
}

}  // namespace

int main(int argc, char** argv) { return process_main(argc, argv); }
