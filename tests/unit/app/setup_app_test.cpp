// setup_app against a fake runtime: listener thread first, then F11, then window "main" as
// described; its failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

#include "fakes.h"
#include "korvane/generated/config.h"
#include "setup_app.h"

namespace korvane {
namespace {

using namespace fakes;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A fake runtime that holds both fake plugins, plus the default steps with listener and
// spawn_detached replaced, so that both land in the shared log.
struct SetupScene {
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<FakeRuntime> rt = std::make_shared<FakeRuntime>(log);
  FakeShortcuts shortcuts{log};
  FakeUrlOpener opener{log};
  SetupSteps steps = default_setup_steps();

  SetupScene() {
    // Setup looks up its services among these pointers; MissingShortcutServiceIsFatal leaves out
    // the shortcuts to test that lookup.
    rt->plugins = {&opener, &shortcuts};
    steps.listener = [this](shell::ShellHandle h) {
      // Logs "listener(app)" only when the handle's runtime is this scene's rt, which proves setup
      // passed a handle to the same application.
      log->add(h.runtime() == rt ? "listener(app)" : "listener(?)");
    };
    steps.spawn_detached = [this](std::function<void()> body) -> shell::Result<void> {
      log->add("spawn_detached");
      // The body runs synchronously, so the listener's entry lands right after spawn_detached and
      // before F11 is registered.
      body();  // run at once so the order is visible
      return {};
    };
  }
  // Reads steps at call time, so a test can swap a step after construction and before run.
  shell::Result<void> run() { return setup_app_with(rt->handle(), steps); }
};

TEST(SetupApp, StartsTheListenerRegistersF11AndBuildsWindowMain) {
  SetupScene s;
  ASSERT_TRUE(s.run());
  // The listener starts first, then F11 is registered, then window "main" is created; any other
  // order fails.
  EXPECT_THAT(s.log->calls(), ElementsAre("spawn_detached", "listener(app)", "shortcuts:register(F11)",
                                          "runtime:create_window(main)"));
  ASSERT_EQ(s.rt->created.size(), 1u);
  const shell::WindowDesc& d = s.rt->created[0];
  EXPECT_EQ(d.label, "main");
  EXPECT_EQ(d.page, "index.html");
  EXPECT_EQ(d.title, "Korvane");
  EXPECT_EQ(d.title, generated::PRODUCT_NAME);
  ASSERT_TRUE(d.inner_size && d.min_inner_size);
  EXPECT_EQ(d.inner_size->width, 1280);
  EXPECT_EQ(d.inner_size->height, 660);
  EXPECT_EQ(d.min_inner_size->width, 1280);
  EXPECT_EQ(d.min_inner_size->height, 660);
  EXPECT_TRUE(d.resizable);
  EXPECT_TRUE(d.centered);
  ASSERT_TRUE(d.icon);
  EXPECT_EQ(d.icon->width, 512u);
  EXPECT_EQ(d.icon->height, 512u);
  // 512 × 512 × 4 = 1,048,576 bytes: one byte for each RGBA channel of every pixel of the decoded
  // icon.
  EXPECT_EQ(d.icon->rgba.size(), 512u * 512 * 4);
}

TEST(SetupApp, RealListenerThreadGetsAHandleToTheSameApplication) {
  SetupScene s;
  // The real detached spawn, so the listener runs on another thread and the test has to wait for
  // it.
  s.steps.spawn_detached = spawn_detached_thread;
  std::atomic<bool> ran{false};
  std::shared_ptr<AppRuntime> seen;
  std::mutex m;
  s.steps.listener = [&](shell::ShellHandle h) {
    std::lock_guard g(m);
    seen = h.runtime();
    ran = true;
  };
  ASSERT_TRUE(s.run());
  // Polls for up to 500 × 2 ms, about one second; the mutex guards seen, which the listener thread
  // writes.
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::lock_guard g(m);
  EXPECT_EQ(seen, s.rt);
}

TEST(SetupApp, RefusedOrTakenF11StillOpensTheWindow) {
  // taken registers F11 in the fake before setup runs; refused makes the fake turn registration
  // down. In both cases setup succeeds and builds the window.
  for (bool taken : {false, true}) {
    SetupScene s;
    if (taken)
      ASSERT_TRUE(s.shortcuts.register_shortcut(*shell::parse_shortcut("F11")));
    else
      s.shortcuts.refuse = true;
    EXPECT_TRUE(s.run()) << (taken ? "taken" : "refused");
    EXPECT_EQ(s.rt->created.size(), 1u);
  }
}

TEST(SetupApp, UndecodableIconIsFatalAndNoWindowIsBuilt) {
  SetupScene s;
  // Sixteen bytes that start with a GIF signature rather than a PNG one, so decoding fails.
  static const std::uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  s.steps.icon_png = [] { return std::span<const std::uint8_t>(not_png); };
  try {
    (void)s.run();
    FAIL() << "setup_app came back";
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), StartsWith("failed to load icon: "));
  }
  // No window exists, because the icon is decoded before the window is created.
  EXPECT_TRUE(s.rt->created.empty());
}

TEST(SetupApp, ListenerThreadThatCannotStartIsFatal) {
  SetupScene s;
  s.steps.spawn_detached = [](std::function<void()>) -> shell::Result<void> {
    return shell::fail("Resource temporarily unavailable (os error 11)");
  };
  try {
    (void)s.run();
    FAIL() << "setup_app came back";
  } catch (const FatalError& e) {
    // Setup prefixes the spawn error with "failed to spawn thread: ".
    EXPECT_STREQ(e.what(), "failed to spawn thread: Resource temporarily unavailable (os error 11)");
  }
  EXPECT_TRUE(s.rt->created.empty());
}

TEST(SetupApp, WindowThatCannotBeBuiltIsReturnedUnchanged) {
  SetupScene s;
  // Makes the fake's create_window fail; setup returns that error as it is.
  s.rt->fail_create_window = true;
  auto r = s.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cannot create window");
  // Still where the runtime made it.
  EXPECT_TRUE(std::string_view(r.error().location.file_name()).ends_with("/fakes.h"))
      << r.error().location.file_name();
}

TEST(SetupApp, MissingShortcutServiceIsFatal) {
  SetupScene s;
  // Only the opener is left, so setup cannot find the shortcut service.
  s.rt->plugins = {&s.opener};
  EXPECT_THROW((void)s.run(), FatalError);
}

}  // namespace
}  // namespace korvane
