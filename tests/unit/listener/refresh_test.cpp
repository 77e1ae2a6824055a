// The task that brings window "main" back after an accepted callback.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands.h"
#include "fakes.h"
#include "refresh.h"
#include "sign_in_clock.h"

namespace korvane {
namespace {

using namespace korvane::fakes;

// The calls FakeRuntime logs on window "main", in the order refresh_main_window must make them;
// the last one reloads the page.
const std::vector<std::string> ALL_THREE = {"window:main:unminimize", "window:main:set_focus",
                                            "window:main:eval(window.location.reload())"};

class RefreshMainWindowTest : public ::testing::Test {
 protected:
  // The sign-in slots, AUTH_RESULT among them, are cleared before and after each test so a result
  // stored by one test never reaches the next.
  void SetUp() override { testing_clock::reset_slots(); }
  void TearDown() override { testing_clock::reset_slots(); }
};

// Runs once with a stored result and once without; without one, the log must stop before the
// reload.
TEST_F(RefreshMainWindowTest, RestoresFocusesAndReloadsInThatOrderWhileAResultWaits) {
  for (bool waiting : {true, false}) {
    SCOPED_TRACE(waiting);
    testing_clock::reset_slots();
    if (waiting) AUTH_RESULT.store(AuthResult{"tok", ""});
    auto runtime = std::make_shared<FakeRuntime>();
    auto main = runtime->add_window("main");
    main->minimized = true;
    refresh_main_window(runtime->handle());
    // With nothing waiting, a page has taken the result and is keeping it: no reload ends it.
    EXPECT_EQ(runtime->log->calls(),
              waiting ? ALL_THREE : std::vector<std::string>(ALL_THREE.begin(), ALL_THREE.end() - 1));
    EXPECT_FALSE(main->minimized);
  }
}

TEST_F(RefreshMainWindowTest, MakesEveryRequestWhateverBecameOfTheOneBefore) {
  // failures is a three-bit mask: 1 fails unminimize, 2 set_focus, 4 eval. All eight combinations
  // must still log all three calls.
  for (int failures = 0; failures < 8; ++failures) {
    SCOPED_TRACE(failures);
    testing_clock::reset_slots();
    AUTH_RESULT.store(AuthResult{"tok", ""});
    auto runtime = std::make_shared<FakeRuntime>();
    auto main = runtime->add_window("main");
    main->fail_unminimize = failures & 1;
    main->fail_set_focus = failures & 2;
    main->fail_eval = failures & 4;
    refresh_main_window(runtime->handle());
    EXPECT_EQ(runtime->log->calls(), ALL_THREE);
  }
}

// The reload throws; the exception must reach the caller, and check_auth_result must still hand
// out the stored result.
TEST_F(RefreshMainWindowTest, AReloadThatFailsByThrowingDoesNotHoldTheResultBack) {
  AUTH_RESULT.store(AuthResult{"tok", ""});
  auto runtime = std::make_shared<FakeRuntime>();
  auto main = runtime->add_window("main");
  main->on_eval = [] { throw std::runtime_error("the hand-over failed"); };
  EXPECT_THROW(refresh_main_window(runtime->handle()), std::runtime_error);
  // Nothing was handed over: the page shown takes the result as it loads.
  EXPECT_EQ(check_auth_result(main), (AuthResult{"tok", ""}));
}

// Window names match exactly, so "Main" is not "main" and nothing is called.
TEST_F(RefreshMainWindowTest, DoesNothingWithoutWindowMain) {
  AUTH_RESULT.store(AuthResult{"tok", ""});
  auto runtime = std::make_shared<FakeRuntime>();
  runtime->add_window("Main");
  runtime->add_window("other");
  refresh_main_window(runtime->handle());
  EXPECT_TRUE(runtime->log->calls().empty());
}

}  // namespace
}  // namespace korvane
