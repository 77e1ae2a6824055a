// run_app against fakes of the platform: the assembly and its order, the context thread, and
// the failure paths with their messages and exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include "commands.h"
#include "fakes.h"
#include "fullscreen.h"
#include "generated_context.h"
#include "korvane/generated/bridge_scripts.h"
#include "run_app.h"
#include "setup_app.h"

namespace korvane {
namespace {

using namespace fakes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Thrown by the fake exit_now in place of ending the process, so a test can catch it and read the
// exit code that run_app asked for.
struct ExitCalled {
  int code;
};

// A context with only product_name set to "test", so a test can check that run_app hands the shell
// exactly the context that create_context returned.
shell::AppContext small_context() {
  shell::AppContext c;
  c.config.product_name = "test";
  return c;
}

// A platform whose every step writes to the log.
struct Fixture {
  // Shared with FakeUrlOpener and FakeShortcuts, so every fake appends to one ordered list and a
  // test can compare the whole call order at once.
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  // Both stay empty until the fake run_application runs; tests assert on them to prove that the
  // shell was reached.
  std::optional<shell::Builder> builder;
  std::optional<shell::AppContext> context;
  // Value the fake run_application returns: success by default, and a failure in
  // ShellErrorIsFatalWithItsTextAndExit101.
  shell::Result<void> run_result{};
  Platform platform;

  Fixture() {
    // Logs the link switch as on or off, so the expected "links=on" shows that run_app turns it
    // on.
    platform.make_url_opener = [this](shell::UrlOpenerOptions o) {
      log->add(std::string("make_url_opener(links=") + (o.open_js_links_on_click ? "on" : "off") + ")");
      return std::make_unique<FakeUrlOpener>(log, o);
    };
    platform.make_global_shortcuts = [this](shell::GlobalShortcutOptions o) {
      // Logs how many shortcuts the options carry and whether the handler is
      // on_fullscreen_shortcut; anything else shows as "handler=?".
      log->add("make_global_shortcuts(preset=" + std::to_string(o.shortcuts.size()) +
               (o.handler == &on_fullscreen_shortcut ? ",handler=on_fullscreen_shortcut)" : ",handler=?)"));
      return std::make_unique<FakeShortcuts>(log);
    };
    platform.embedded_assets = [this] {
      log->add("embedded_assets");
      return shell::EmbeddedAssets{};
    };
    platform.create_context = [this](shell::EmbeddedAssets) {
      log->add("create_context");
      return small_context();
    };
    // The spawn_thread that Platform held before is kept and called after logging, so the body
    // still runs on the thread it creates, as BuildsTheContextOnANamedThreadWithAn8MiBStack relies
    // on.
    auto real_spawn = platform.spawn_thread;
    platform.spawn_thread = [this, real_spawn](const char* name, std::size_t stack,
                                               std::function<void()> body) {
      log->add(std::string("spawn_thread(") + name + "," + std::to_string(stack) + ")");
      return real_spawn(name, stack, std::move(body));
    };
    // Builder and context are moved into the fixture, so a test can inspect them after run_app
    // returns.
    platform.run_application = [this](shell::Builder b, shell::AppContext c) {
      log->add("run_application");
      builder.emplace(std::move(b));
      context.emplace(std::move(c));
      return run_result;
    };
    // Throwing stops run_app at the exit point, just as a real exit would; the log entry is
    // written first, so it still shows.
    platform.exit_now = [this](int code) {
      log->add("exit_now(" + std::to_string(code) + ")");
      throw ExitCalled{code};
    };
  }
};

TEST(RunApp, AssemblesTheApplicationInOrderAndHandsItToTheShell) {
  Fixture f;
  run_app(f.platform);

  // The opener and the shortcuts are made before the assets, and the context thread is spawned
  // before create_context, which runs on it; the shell comes last. 8388608 is 8 × 1024 × 1024.
  EXPECT_THAT(f.log->calls(),
              ElementsAre("make_url_opener(links=on)",
                          "make_global_shortcuts(preset=0,handler=on_fullscreen_shortcut)", "embedded_assets",
                          "spawn_thread(gen-app-context,8388608)", "create_context", "run_application"));
  ASSERT_TRUE(f.builder);
  const auto& plugins = f.builder->plugins();
  // Plugins keep the order in which they were made, so index 0 is the URL opener; the next test
  // reads plugins()[0] on that basis.
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[0]->name(), "url-opener");
  EXPECT_EQ(plugins[1]->name(), "global-shortcut");
  EXPECT_EQ(f.builder->handler(), &command_dispatcher);
  EXPECT_THAT(f.builder->window_listeners(), ElementsAre(&on_window_focus, &on_main_page_shown));
  EXPECT_EQ(f.builder->setup_hook(), &setup_app);
  ASSERT_TRUE(f.context);
  EXPECT_EQ(f.context->config.product_name, "test");  // handed over unchanged
}

// The link-click script reaches the pages only as the URL opener's own page script, and only
// while the switch that run_app sets is on.
TEST(RunApp, TheLinkClickScriptGoesInOnlyWithTheOpenersSwitch) {
  Fixture f;
  run_app(f.platform);
  ASSERT_TRUE(f.builder && f.context);
  const std::string_view links = generated::url_opener_link_click_script();
  // Makes sure the script really holds a click listener, so the absence checks below are not
  // trivially met by an empty script.
  ASSERT_NE(links.find("addEventListener('click'"), std::string_view::npos);
  EXPECT_THAT(f.builder->plugins()[0]->page_scripts(), ElementsAre(links));

  // The context generated from no assets: none of its bridge scripts may carry a 'click' listener,
  // so the script cannot reach a page twice.
  const shell::AppContext real = generated_context({});
  for (std::string_view script : real.bridge_scripts)
    EXPECT_EQ(script.find("'click'"), std::string_view::npos);

  // An opener built with the switch off has no page scripts, so the script comes only with the
  // switch.
  FakeUrlOpener off(f.log, shell::UrlOpenerOptions{.open_js_links_on_click = false});
  EXPECT_THAT(off.page_scripts(), ::testing::IsEmpty());
}

TEST(RunApp, BuildsTheContextOnANamedThreadWithAn8MiBStack) {
  Fixture f;
  std::string name;
  std::size_t stack = 0;
  bool other_thread = false;
  const auto main_thread = pthread_self();
  // Runs inside the spawned thread and records its name, its stack size (read through
  // pthread_getattr_np) and whether it differs from the test's thread.
  f.platform.create_context = [&](shell::EmbeddedAssets) {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(main_thread, pthread_self());
    return small_context();
  };
  run_app(f.platform);
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(name, CONTEXT_THREAD_NAME);
  // A range rather than an exact value, so a reported stack somewhat above the 8 MiB requested
  // still passes.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_LT(stack, 9u * 1024 * 1024);
}

TEST(RunApp, ThreadThatCannotBeCreatedIsFatalBeforeAnyWindow) {
  Fixture f;
  // The spawn fails before any body runs, so create_context can never be called.
  f.platform.spawn_thread = [&](const char*, std::size_t,
                                std::function<void()>) -> shell::Result<JoinThread> {
    return shell::fail("Resource temporarily unavailable (os error 11)");
  };
  try {
    run_app(f.platform);
    FAIL() << "run_app came back";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(),
                 "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)");
  }
  // Neither call appears in the log: the failure stops run_app before the context is built and
  // before the shell starts.
  for (const auto& c : f.log->calls()) EXPECT_NE(c, "run_application");
  for (const auto& c : f.log->calls()) EXPECT_NE(c, "create_context");

  // Through the runtime support: the message on stderr, exit code 101.
  ::testing::internal::CaptureStderr();
  // run_main turns the FatalError into its message plus a newline on stderr and the return value
  // 101.
  EXPECT_EQ(run_main([&] { run_app(f.platform); }), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n");
}

TEST(RunApp, FailingContextConstructorGivesOneLineAndExit101WithoutStartingTheShell) {
  Fixture f;
  // Throws on the context thread; the expected stderr shows that thread's own report first.
  f.platform.create_context = [](shell::EmbeddedAssets) -> shell::AppContext {
    throw std::runtime_error("version does not parse");
  };
  ::testing::internal::CaptureStderr();
  // Stays -1 if run_app returns without calling exit_now, which makes the check against 101 fail.
  int code = -1;
  try {
    run_app(f.platform);
  } catch (const ExitCalled& e) {
    code = e.code;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  // The failing thread's own report, then exactly one line of run_app's.
  EXPECT_EQ(err, std::string("thread 'gen-app-context' failed: version does not parse\n") +
                     CONTEXT_FAILED_LINE + "\n");
  for (const auto& c : f.log->calls()) EXPECT_NE(c, "run_application");
}

TEST(RunApp, ShellErrorIsFatalWithItsTextAndExit101) {
  Fixture f;
  f.run_result = shell::fail("cannot open the display");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_main([&] { run_app(f.platform); }), 101);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("cannot open the display"));
  // Exactly one newline: the shell's error is reported as a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(RunMain, GivesZeroWhenMainReturnsAnd101ForAFatalError) {
  // The body returns normally, so the result is 0 and nothing is written.
  EXPECT_EQ(run_main([] {}), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_main([] { fatal("failed to load icon: bad"); }), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to load icon: bad\n");
}

}  // namespace
}  // namespace korvane
