// The task that brings window "main" back after an accepted callback.
#include <gtest/gtest.h>

#include "fakes.h"
#include "refresh.h"

namespace korvane {
namespace {

using namespace korvane::fakes;

const std::vector<std::string> ALL_THREE = {"window:main:unminimize", "window:main:set_focus",
                                            "window:main:eval(window.location.reload())"};

TEST(RefreshMainWindowTest, RestoresFocusesAndReloadsInThatOrder) {
  auto runtime = std::make_shared<FakeRuntime>();
  auto main = runtime->add_window("main");
  main->minimized = true;
  refresh_main_window(runtime->handle());
  EXPECT_EQ(runtime->log->calls(), ALL_THREE);
  EXPECT_FALSE(main->minimized);
}

TEST(RefreshMainWindowTest, MakesEveryRequestWhateverBecameOfTheOneBefore) {
  for (int failures = 0; failures < 8; ++failures) {
    SCOPED_TRACE(failures);
    auto runtime = std::make_shared<FakeRuntime>();
    auto main = runtime->add_window("main");
    main->fail_unminimize = failures & 1;
    main->fail_set_focus = failures & 2;
    main->fail_eval = failures & 4;
    refresh_main_window(runtime->handle());
    EXPECT_EQ(runtime->log->calls(), ALL_THREE);
  }
}

TEST(RefreshMainWindowTest, DoesNothingWithoutWindowMain) {
  auto runtime = std::make_shared<FakeRuntime>();
  runtime->add_window("Main");
  runtime->add_window("other");
  refresh_main_window(runtime->handle());
  EXPECT_TRUE(runtime->log->calls().empty());
}

}  // namespace
}  // namespace korvane
