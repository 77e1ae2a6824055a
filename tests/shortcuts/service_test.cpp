// The X11 global shortcut service against a real X server (Xvfb started by the test), with
// keys typed through the XTEST extension from a connection of the test's own.
// gtest and the fakes first: Xlib defines macros (None, Bool, Status) that clash with them.
#include <gtest/gtest.h>

#include "fakes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace korvane::shell;
using namespace std::chrono_literals;

struct Seen {
  Shortcut shortcut;
  ShortcutState state;
  bool on_main_thread;
};

std::mutex seen_lock;
std::vector<Seen> seen;
std::thread::id main_thread;

void record(const ShellHandle&, const Shortcut& s, ShortcutEvent e) {
  std::lock_guard g(seen_lock);
  EXPECT_EQ(e.id, s.id);
  seen.push_back({s, e.state, std::this_thread::get_id() == main_thread});
}

// As record, with a release that takes its time to be handled; counts the releases whose
// handling has begun.
std::atomic<int> releases_begun = 0;
void record_slow_release(const ShellHandle& app, const Shortcut& s, ShortcutEvent e) {
  if (e.state == ShortcutState::Released) {
    ++releases_begun;
    std::this_thread::sleep_for(300ms);
  }
  record(app, s, e);
}

std::vector<Seen> seen_now() {
  std::lock_guard g(seen_lock);
  return seen;
}

Shortcut parsed(const char* text) { return parse_shortcut(text).value(); }

// Runs the default main loop for `d`, or until `done` holds.
template <class P>
void pump(std::chrono::milliseconds d, P done) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end && !done()) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(2ms);
  }
}
void pump(std::chrono::milliseconds d) {
  pump(d, [] { return false; });
}

// Grabs keys from a connection of its own, as another application would.
struct OtherClient {
  Display* dpy = XOpenDisplay(nullptr);
  ~OtherClient() { XCloseDisplay(dpy); }
  int grab(KeySym sym, unsigned mods) {
    static int error;
    error = 0;
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      error = e->error_code;
      return 0;
    });
    XGrabKey(dpy, XKeysymToKeycode(dpy, sym), mods, DefaultRootWindow(dpy), False, GrabModeAsync,
             GrabModeAsync);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return error;
  }
};

class ShortcutService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    main_thread = std::this_thread::get_id();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",      nullptr};
    ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb did not start";
    std::string display = ":" + std::to_string(std::strtoul(buf, nullptr, 10));
    setenv("DISPLAY", display.c_str(), 1);
    typist = XOpenDisplay(nullptr);
    ASSERT_NE(typist, nullptr);
  }
  static void TearDownTestSuite() {
    if (typist) XCloseDisplay(typist);
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }

  void SetUp() override {
    {
      std::lock_guard g(seen_lock);
      seen.clear();
    }
    rt->plugins.push_back(service.get());
    service->start(rt->handle());
  }
  void TearDown() override {
    set_lock(XK_Num_Lock, false);
    set_lock(XK_Caps_Lock, false);
    service.reset();
    pump(20ms);
  }

  static void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, sym), down, CurrentTime);
    XSync(typist, False);
  }
  static void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  static void chord(KeySym modifier, KeySym sym) {
    key(modifier, true);
    tap(sym);
    key(modifier, false);
  }
  static bool lock_on(KeySym lock) {
    unsigned state = 0;
    XkbGetIndicatorState(typist, XkbUseCoreKbd, &state);
    return state & (lock == XK_Num_Lock ? 2u : 1u);
  }
  static void set_lock(KeySym lock, bool on) {
    if (lock_on(lock) != on) tap(lock);
  }

  size_t presses() {
    size_t n = 0;
    for (auto& s : seen_now()) n += s.state == ShortcutState::Pressed;
    return n;
  }

  static inline pid_t xvfb = 0;
  static inline Display* typist = nullptr;
  std::shared_ptr<korvane::fakes::FakeRuntime> rt = std::make_shared<korvane::fakes::FakeRuntime>();
  std::unique_ptr<GlobalShortcuts> service = make_global_shortcuts({{}, &record});
};

TEST_F(ShortcutService, ReportsPressOnMainThreadAndReleaseOffIt) {
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  tap(XK_F11);
  pump(2s, [] { return seen_now().size() >= 2; });
  auto s = seen_now();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].shortcut, parsed("F11"));
  EXPECT_EQ(s[0].state, ShortcutState::Pressed);
  EXPECT_TRUE(s[0].on_main_thread);
  EXPECT_EQ(s[1].state, ShortcutState::Released);
  EXPECT_FALSE(s[1].on_main_thread);
}

// The thread that reports releases is the service's: it has reported every release handed to it
// by the time the service has gone.
TEST_F(ShortcutService, ReportsItsLastReleasesBeforeItGoes) {
  rt->plugins.clear();
  service = make_global_shortcuts({{}, &record_slow_release});
  rt->plugins.push_back(service.get());
  service->start(rt->handle());
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  releases_begun = 0;
  tap(XK_F11);
  tap(XK_F11);
  // Until both releases have been read and the second has reached the handler, which is still
  // handling it when the service goes.
  pump(10s, [&] { return presses() >= 2 && releases_begun >= 2; });
  ASSERT_EQ(presses(), 2u);
  ASSERT_EQ(releases_begun, 2);
  service.reset();
  // The presses on the main loop at once, the releases after them, each in its turn.
  auto s = seen_now();
  ASSERT_EQ(s.size(), 4u);
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].state, i < 2 ? ShortcutState::Pressed : ShortcutState::Released) << i;
    EXPECT_EQ(s[i].on_main_thread, i < 2) << i;
  }
}

TEST_F(ShortcutService, HoldsWhateverLockIsOn) {
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  const std::vector<std::pair<bool, bool>> locks = {
      {true, false}, {false, true}, {true, true}, {false, false}};
  for (auto [num, caps] : locks) {
    set_lock(XK_Num_Lock, num);
    set_lock(XK_Caps_Lock, caps);
    ASSERT_EQ(lock_on(XK_Num_Lock), num);
    size_t before = presses();
    tap(XK_F11);
    pump(2s, [&] { return presses() > before; });
    EXPECT_EQ(presses(), before + 1) << "num lock " << num << ", caps lock " << caps;
  }
}

TEST_F(ShortcutService, ModifiedKeyIsAnotherShortcut) {
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  chord(XK_Shift_L, XK_F11);
  chord(XK_Control_L, XK_F11);
  chord(XK_Alt_L, XK_F11);
  pump(300ms);
  EXPECT_EQ(presses(), 0u);

  ASSERT_TRUE(service->register_shortcut(parsed("Shift+F11")).has_value());
  chord(XK_Shift_L, XK_F11);
  tap(XK_F11);
  pump(2s, [&] { return presses() >= 2; });
  auto s = seen_now();
  std::vector<Shortcut> pressed;
  for (auto& e : s)
    if (e.state == ShortcutState::Pressed) pressed.push_back(e.shortcut);
  EXPECT_EQ(pressed, (std::vector<Shortcut>{parsed("Shift+F11"), parsed("F11")}));
}

TEST_F(ShortcutService, HeldKeyReportsOnePressAndOneRelease) {
  // Fast auto-repeat, so that a held key would repeat many times within the wait (scripts/xsession
  // starts its server with repeat off).
  XAutoRepeatOn(typist);
  XkbSetAutoRepeatRate(typist, XkbUseCoreKbd, 100, 20);
  XSync(typist, False);
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  key(XK_F11, true);
  pump(800ms);
  key(XK_F11, false);
  pump(2s, [] { return seen_now().size() >= 2; });
  pump(100ms);
  auto s = seen_now();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].state, ShortcutState::Pressed);
  EXPECT_EQ(s[1].state, ShortcutState::Released);
}

TEST_F(ShortcutService, ReportsWhatIsAndIsNotRegistered) {
  auto f11 = parsed("F11");
  EXPECT_FALSE(service->is_registered(f11));
  EXPECT_EQ(service->unregister_shortcut(f11).error().message, "not registered");
  ASSERT_TRUE(service->register_shortcut(f11).has_value());
  EXPECT_TRUE(service->is_registered(f11));
  EXPECT_FALSE(service->is_registered(parsed("Shift+F11")));
  EXPECT_EQ(service->register_shortcut(f11).error().message, "already registered");
  ASSERT_TRUE(service->unregister_shortcut(f11).has_value());
  EXPECT_FALSE(service->is_registered(f11));
  EXPECT_EQ(service->unregister_shortcut(f11).error().message, "not registered");
}

TEST_F(ShortcutService, UnregisteredKeyGoesBackToOtherApplications) {
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  OtherClient other;
  EXPECT_EQ(other.grab(XK_F11, 0), BadAccess);
  ASSERT_TRUE(service->unregister_shortcut(parsed("F11")).has_value());
  EXPECT_EQ(other.grab(XK_F11, 0), Success);
  EXPECT_EQ(other.grab(XK_F11, Mod2Mask | LockMask), Success);
  tap(XK_F11);
  pump(300ms);
  EXPECT_TRUE(seen_now().empty());
}

TEST_F(ShortcutService, RefusedCleanlyWhenAnotherClientHoldsTheKey) {
  auto f11 = parsed("F11");
  {
    // The other client holds only F11 with Num Lock on: one of our combinations is refused.
    OtherClient other;
    ASSERT_EQ(other.grab(XK_F11, Mod2Mask), Success);
    auto r = service->register_shortcut(f11);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("another application holds"), std::string::npos) << r.error().message;
    EXPECT_FALSE(service->is_registered(f11));
    // Nothing of ours was left behind: the combinations granted before the refusal are free.
    OtherClient third;
    EXPECT_EQ(third.grab(XK_F11, 0), Success);
    EXPECT_EQ(third.grab(XK_F11, LockMask), Success);
  }
  // Once the others are gone, the shortcut can be had.
  EXPECT_TRUE(service->register_shortcut(f11).has_value());
}

TEST_F(ShortcutService, PressAlreadySentSurvivesUnregistration) {
  // The toolkit may see the grab's focus-out, and unregister, before our connection is read.
  ASSERT_TRUE(service->register_shortcut(parsed("F11")).has_value());
  tap(XK_F11);
  ASSERT_TRUE(service->unregister_shortcut(parsed("F11")).has_value());
  EXPECT_TRUE(seen_now().empty()) << "delivered from inside unregister";
  pump(2s, [] { return seen_now().size() >= 2; });
  auto s = seen_now();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].state, ShortcutState::Pressed);
  EXPECT_EQ(s[1].state, ShortcutState::Released);
}

TEST_F(ShortcutService, CallsFromOtherThreadsRunOnTheMainLoop) {
  Result<void> registered = fail("not run");
  std::atomic<bool> done = false;
  std::thread t([&] {
    registered = service->register_shortcut(parsed("F11"));
    done = true;
  });
  pump(2s, [&] { return done.load(); });
  t.join();
  ASSERT_TRUE(registered.has_value());
  tap(XK_F11);
  pump(2s, [&] { return presses() == 1; });
  EXPECT_EQ(presses(), 1u);
}

}  // namespace
