/*
 * Checks the F11 handler and the focus hook against a fake runtime, window and shortcut service,
 * judging each behaviour by the ordered call log the fakes share. on_fullscreen_shortcut is fed
 * parsed shortcuts with a state: only a press whose whole value equals F11 asks window "main"
 * whether it is fullscreen and then sets the opposite, and a failed step is not remembered for the
 * next press. on_window_focus registers F11 when focus is gained and unregisters it when focus is
 * lost, only for Focused events, and ignores errors from the service or its absence.
 */
#include "fullscreen.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

using namespace korvane;
using namespace korvane::fakes;
using Calls = std::vector<std::string>;

// value() is called so that a text that does not parse cannot reach the handler as an empty
// shortcut.
Shortcut parsed(const char* text) { return parse_shortcut(text).value(); }

class FullscreenShortcut : public ::testing::Test {
 protected:
  void SetUp() override { main = rt->add_window("main"); }
  // The event carries the shortcut's own id, so changing the id in a test changes both the
  // shortcut and its event.
  void press(const Shortcut& s) { on_fullscreen_shortcut(rt->handle(), s, {s.id, ShortcutState::Pressed}); }

  std::shared_ptr<FakeRuntime> rt = std::make_shared<FakeRuntime>();
  std::shared_ptr<FakeWindow> main;
};

TEST_F(FullscreenShortcut, EachPressTogglesMainOnce) {
  press(parsed("F11"));
  EXPECT_TRUE(main->fullscreen);
  press(parsed("F11"));
  EXPECT_FALSE(main->fullscreen);
  EXPECT_EQ(rt->log->calls(), (Calls{"window:main:is_fullscreen", "window:main:set_fullscreen(true)",
                                     "window:main:is_fullscreen", "window:main:set_fullscreen(false)"}));
}

TEST_F(FullscreenShortcut, ReleaseDoesNothing) {
  auto f11 = parsed("F11");
  on_fullscreen_shortcut(rt->handle(), f11, {f11.id, ShortcutState::Released});
  EXPECT_TRUE(rt->log->calls().empty());
  EXPECT_FALSE(main->fullscreen);
}

TEST_F(FullscreenShortcut, OtherShortcutsDoNothing) {
  // The log is checked after every press, so any one of these reaching the window fails at that
  // text.
  for (const char* other : {"Shift+F11", "Ctrl+F11", "Alt+F11", "F12", "F1"}) {
    press(parsed(other));
    EXPECT_TRUE(rt->log->calls().empty()) << other;
  }
  // Same key name but a different id is not F11 either: the whole value is compared.
  Shortcut forged = parsed("F11");
  // Key and modifiers still read F11; only the id differs, so an empty log shows the id is
  // compared too.
  forged.id += 1;
  press(forged);
  EXPECT_TRUE(rt->log->calls().empty());
}

TEST_F(FullscreenShortcut, WithoutWindowMainNothingHappens) {
  rt->windows.clear();
  auto other = rt->add_window("other");
  press(parsed("F11"));
  EXPECT_TRUE(rt->log->calls().empty());
  EXPECT_FALSE(other->fullscreen);
}

TEST_F(FullscreenShortcut, FailedQuestionCountsAsNotFullscreen) {
  // main is fullscreen, yet the failed query is read as not fullscreen, so the press switches it
  // on (true) rather than off.
  main->fullscreen = true;
  main->fail_is_fullscreen = true;
  press(parsed("F11"));
  EXPECT_EQ(rt->log->calls(), (Calls{"window:main:is_fullscreen", "window:main:set_fullscreen(true)"}));
}

TEST_F(FullscreenShortcut, FailedSetIsDropped) {
  main->fail_set_fullscreen = true;
  press(parsed("F11"));
  press(parsed("F11"));
  // Each press asked again and tried to switch on: nothing was cached from the failed attempt.
  EXPECT_EQ(rt->log->calls(), (Calls{"window:main:is_fullscreen", "window:main:set_fullscreen(true)",
                                     "window:main:is_fullscreen", "window:main:set_fullscreen(true)"}));
}

class WindowFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adding the fake service as a plugin is what lets on_window_focus find it;
    // WindowFocusWithoutService leaves it out and expects no calls.
    rt->plugins.push_back(&shortcuts);
    main = rt->add_window("main");
  }
  void send(WindowEventKind kind, bool focused) { on_window_focus(main, WindowEvent{kind, focused}); }
  bool f11_registered() { return shortcuts.is_registered(parsed("F11")); }

  std::shared_ptr<FakeRuntime> rt = std::make_shared<FakeRuntime>();
  // Sharing rt's log puts service calls and window calls in one ordered record.
  FakeShortcuts shortcuts{rt->log};
  std::shared_ptr<FakeWindow> main;
};

TEST_F(WindowFocus, GainRegistersAndLossUnregistersF11) {
  send(WindowEventKind::Focused, true);
  ASSERT_EQ(shortcuts.registered.size(), 1u);
  EXPECT_EQ(shortcuts.registered[0], parsed("F11"));
  send(WindowEventKind::Focused, false);
  EXPECT_FALSE(f11_registered());
  send(WindowEventKind::Focused, true);
  EXPECT_TRUE(f11_registered());
  EXPECT_EQ(rt->log->calls(),
            (Calls{"shortcuts:register(F11)", "shortcuts:unregister(F11)", "shortcuts:register(F11)"}));
}

TEST_F(WindowFocus, ErrorsOfTheServiceAreIgnored) {
  // Registered by the setup hook already; the first focus gain gets "already registered".
  ASSERT_TRUE(shortcuts.register_shortcut(parsed("F11")).has_value());
  send(WindowEventKind::Focused, true);
  EXPECT_TRUE(f11_registered());
  send(WindowEventKind::Focused, false);
  send(WindowEventKind::Focused, false);  // "not registered"
  EXPECT_FALSE(f11_registered());
  // With refuse set, registration fails; F11 stays unregistered and no error escapes the handler.
  shortcuts.refuse = true;  // another client holds F11
  send(WindowEventKind::Focused, true);
  EXPECT_FALSE(f11_registered());
}

TEST_F(WindowFocus, OtherWindowEventsLeaveTheRegistrationAlone) {
  const WindowEventKind others[] = {WindowEventKind::Moved, WindowEventKind::Resized,
                                    WindowEventKind::CloseRequested, WindowEventKind::Destroyed,
                                    WindowEventKind::PageShown};
  // Every other event kind is sent with both flag values from both starting states, so a handler
  // that read the flag without checking the kind would change the registration or log a call.
  for (bool registered : {false, true}) {
    shortcuts.registered.clear();
    if (registered) shortcuts.registered.push_back(parsed("F11"));
    // Clearing the log leaves only calls made by the events below to check.
    rt->log->clear();
    for (auto kind : others)
      for (bool flag : {false, true}) send(kind, flag);
    EXPECT_EQ(f11_registered(), registered);
    EXPECT_TRUE(rt->log->calls().empty());
  }
}

TEST(WindowFocusWithoutService, DoesNothing) {
  auto rt = std::make_shared<FakeRuntime>();
  auto main = rt->add_window("main");
  on_window_focus(main, WindowEvent{WindowEventKind::Focused, true});
  on_window_focus(main, WindowEvent{WindowEventKind::Focused, false});
  EXPECT_TRUE(rt->log->calls().empty());
}

}  // namespace
