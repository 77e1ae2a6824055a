// The shell with a setup hook that fails: run_application must end the program with
// "Failed to setup app: <text>" and exit code 101, before any window exists.
#include "generated_context.h"
#include "korvane/shell/builder.h"

int main() {
  korvane::shell::Builder builder;
  builder.setup([](const korvane::shell::ShellHandle&) -> korvane::shell::Result<void> {
    return korvane::shell::fail("the window could not be built");
  });
  auto ran = korvane::shell::run_application(std::move(builder), korvane::generated_context({}));
  return ran ? 0 : 2;
}
