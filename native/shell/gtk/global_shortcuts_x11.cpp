// System-wide keyboard shortcuts on X11: a passive key grab on the root window.
//
// The service keeps an X connection of its own, read by a watch on the GLib main loop; every X
// call happens on the main thread. A grab is taken for the key with its exact modifiers, once
// for every combination of the lock modifiers (Caps Lock, Num Lock, Scroll Lock), so that the
// shortcut fires whatever lock is on, and a shortcut with other modifiers stays a different one.
//
// While a grabbed key is down the X server hands the keyboard to this connection alone: the
// window that has the focus gets no key event for it (its web view never sees the press), and
// it gets a focus-out with mode "grab" instead, and a focus-in when the key comes up. The core
// unregisters its shortcut on that focus-out, so a press must survive an unregistration that
// races with it: see unregister_now.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "korvane/shell/shell_handle.h"
#include "korvane/shell/shortcuts.h"
#include "main_loop.h"
#include "owned.h"

namespace korvane::shell::gtk {
namespace {

KeySym keysym_for(const std::string& key) {
  static const std::map<std::string, KeySym, std::less<>> NAMED = {
      {"Space", XK_space},       {"Enter", XK_Return},        {"Tab", XK_Tab},
      {"Escape", XK_Escape},     {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"Insert", XK_Insert},     {"Home", XK_Home},           {"End", XK_End},
      {"PageUp", XK_Prior},      {"PageDown", XK_Next},       {"Up", XK_Up},
      {"Down", XK_Down},         {"Left", XK_Left},           {"Right", XK_Right},
      {"PrintScreen", XK_Print}, {"Pause", XK_Pause},         {"Plus", XK_plus},
      {"Minus", XK_minus},       {"Comma", XK_comma},         {"Period", XK_period},
  };
  if (auto it = NAMED.find(key); it != NAMED.end()) return it->second;
  // Letters, digits and F1..F24 carry their keysym's own name.
  return XStringToKeysym(key.c_str());
}

// Catches the errors of one connection while a request is checked with XSync; errors of any
// other connection (the toolkit's) go on to the handler that was installed before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy) {
    display_ = dpy;
    error_ = 0;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  // Waits until the server has answered everything sent so far; the first error, or 0.
  int sync() {
    XSync(display_, False);
    return error_;
  }

 private:
  static int handle(Display* dpy, XErrorEvent* e) {
    if (dpy == display_) {
      if (error_ == 0) error_ = e->error_code;
      return 0;
    }
    return previous_ ? previous_(dpy, e) : 0;
  }
  static inline Display* display_ = nullptr;
  static inline int error_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

struct Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned mods = 0;  // X modifier mask without lock bits
};

struct Delivery {
  Shortcut shortcut;
  ShortcutState state;
};

// The service's own connection to the X server, closed (with every grab it holds) when it goes.
using XDisplayPtr = Owned<Display, XCloseDisplay>;

// Reports releases to the handler off the main loop, so that a handler that waits on them never
// holds up the loop: on a short-lived thread of the service's own, "key-release", started
// for a release when none is running and ending once it has reported every release handed to it,
// in the order they came. The service joins it when it goes, after the last release it handed
// over has been reported: a release handler must not wait on the main loop then.
class ReleaseReporter {
 public:
  explicit ReleaseReporter(ShortcutHandler handler) : handler_(handler) {}
  ReleaseReporter(const ReleaseReporter&) = delete;
  ReleaseReporter& operator=(const ReleaseReporter&) = delete;
  ~ReleaseReporter() {
    if (thread_.joinable()) thread_.join();
  }

  // On the main thread.
  void report(const ShellHandle& app, const Shortcut& shortcut, ShortcutEvent event) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({app, shortcut, event});
      if (running_) return;  // the thread that runs reports this one too
      running_ = true;
    }
    // The thread before, if any, has found its queue empty and is on its way out.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this] { run(); });
  }

 private:
  struct Release {
    ShellHandle app;
    Shortcut shortcut;
    ShortcutEvent event;
  };

  void run() {
    pthread_setname_np(pthread_self(), "key-release");
    for (;;) {
      std::optional<Release> next;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          running_ = false;
          return;
        }
        next.emplace(std::move(queue_.front()));
        queue_.pop_front();
      }
      handler_(next->app, next->shortcut, next->event);
    }
  }

  ShortcutHandler handler_;
  std::mutex mutex_;
  std::deque<Release> queue_;  // guarded by mutex_
  bool running_ = false;       // guarded by mutex_: a thread is reporting, or about to
  std::thread thread_;         // the last thread started; main thread only
};

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(GlobalShortcutOptions options)
      : options_(std::move(options)), releases_(options_.handler) {}
  // The connection closes after the sources that read it are gone.
  ~X11GlobalShortcuts() override {
    if (flush_source_) g_source_remove(flush_source_);
    if (watch_) g_source_remove(watch_);
  }

  void start(const ShellHandle& app) override {
    app_.emplace(app);
    if (auto opened = open_display(); !opened) {
      open_error_ = opened.error();
      return;
    }
    for (const auto& s : options_.shortcuts) (void)register_now(s);
  }

  Result<void> register_shortcut(const Shortcut& s) override {
    return run_on_main([&] { return register_now(s); });
  }
  Result<void> unregister_shortcut(const Shortcut& s) override {
    return run_on_main([&] { return unregister_now(s); });
  }
  bool is_registered(const Shortcut& s) override {
    return run_on_main([&] { return find(s) != grabs_.end(); });
  }

 private:
  Display* dpy() const { return display_.get(); }

  Result<void> open_display() {
    std::string name;
    if (GdkDisplay* gdk = gdk_display_get_default()) {
      if (!GDK_IS_X11_DISPLAY(gdk)) return fail("global shortcuts need an X11 display");
      name = DisplayString(GDK_DISPLAY_XDISPLAY(gdk));
    }
    display_.reset(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display_) return fail("cannot open the X display for global shortcuts");
    root_ = DefaultRootWindow(dpy());

    // A held key then reports presses only, not a release before every repeated press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy(), True, &supported);
    detectable_repeat_ = supported;

    read_modifier_map();
    XSelectInput(dpy(), root_, NoEventMask);
    XFlush(dpy());
    watch_ = g_unix_fd_add(ConnectionNumber(dpy()), G_IO_IN, &X11GlobalShortcuts::on_readable, this);
    return {};
  }

  // Which modifier bits Alt, Super, Num Lock and Scroll Lock sit on: the keyboard map decides.
  void read_modifier_map() {
    auto bit_of = [&](XModifierKeymap* map, KeySym sym) -> unsigned {
      KeyCode code = XKeysymToKeycode(dpy(), sym);
      if (code == 0) return 0;
      for (int mod = 0; mod < 8; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
          if (map->modifiermap[mod * map->max_keypermod + k] == code) return 1u << mod;
      return 0;
    };
    const Owned<XModifierKeymap, XFreeModifiermap> map(XGetModifierMapping(dpy()));
    alt_mask_ = bit_of(map.get(), XK_Alt_L);
    super_mask_ = bit_of(map.get(), XK_Super_L);
    const unsigned num = bit_of(map.get(), XK_Num_Lock);
    const unsigned scroll = bit_of(map.get(), XK_Scroll_Lock);
    if (!alt_mask_) alt_mask_ = Mod1Mask;
    if (!super_mask_) super_mask_ = Mod4Mask;

    lock_masks_ = LockMask;
    for (unsigned m : {num, scroll})
      if (m && !(m & (ShiftMask | ControlMask | alt_mask_ | super_mask_))) lock_masks_ |= m;
    std::vector<unsigned> bits;
    for (unsigned b = 1; b < 0x100; b <<= 1)
      if (lock_masks_ & b) bits.push_back(b);
    lock_combos_.clear();
    for (unsigned subset = 0; subset < (1u << bits.size()); ++subset) {
      unsigned m = 0;
      for (std::size_t i = 0; i < bits.size(); ++i)
        if (subset & (1u << i)) m |= bits[i];
      lock_combos_.push_back(m);
    }
  }

  unsigned x_mods(std::uint32_t mods) const {
    unsigned m = 0;
    if (mods & MOD_SHIFT) m |= ShiftMask;
    if (mods & MOD_CTRL) m |= ControlMask;
    if (mods & MOD_ALT) m |= alt_mask_;
    if (mods & MOD_SUPER) m |= super_mask_;
    return m;
  }

  std::vector<Grab>::iterator find(const Shortcut& s) {
    return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.shortcut == s; });
  }

  Result<void> register_now(const Shortcut& s) {
    if (!dpy()) return std::unexpected(open_error_.value_or(Error{"the shortcut service has not started"}));
    if (find(s) != grabs_.end()) return fail("already registered");
    KeySym sym = keysym_for(s.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy(), sym);
    if (code == 0) return fail("the key " + s.key + " is not on the keyboard");
    unsigned mods = x_mods(s.modifiers);

    int error;
    {
      ErrorTrap trap(dpy());
      for (unsigned locks : lock_combos_)
        XGrabKey(dpy(), code, mods | locks, root_, False, GrabModeAsync, GrabModeAsync);
      error = trap.sync();
      if (error != 0) {
        // All or nothing: release the combinations that were granted before the refusal.
        for (unsigned locks : lock_combos_) XUngrabKey(dpy(), code, mods | locks, root_);
        trap.sync();
      }
    }
    read_events();  // XSync may have queued events that the watch will not be told about
    if (error == BadAccess) return fail("another application holds the shortcut " + s.key);
    if (error != 0) {
      char text[128] = {};
      XGetErrorText(dpy(), error, text, sizeof text);
      return fail(std::string("the X server refused the shortcut: ") + text);
    }
    grabs_.push_back(Grab{s, code, mods});
    return {};
  }

  // The focus-out that the X server sends when one of our grabs becomes active reaches the
  // toolkit on its own connection, possibly before our connection has been read: the key press
  // is then already on its way to us. Ungrab, then wait until the server has answered, and
  // translate what came in while the shortcut was still ours; it is delivered from the main loop
  // afterwards, not from inside this call.
  Result<void> unregister_now(const Shortcut& s) {
    if (!dpy()) return fail("not registered");
    auto it = find(s);
    if (it == grabs_.end()) return fail("not registered");
    for (unsigned locks : lock_combos_) XUngrabKey(dpy(), it->keycode, it->mods | locks, root_);
    XSync(dpy(), False);
    read_events();
    grabs_.erase(find(s));
    return {};
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    auto* me = static_cast<X11GlobalShortcuts*>(self);
    me->read_events();
    me->flush();
    return G_SOURCE_CONTINUE;
  }

  // Turns the events queued on the connection into deliveries, matched against the grabs as
  // they are now.
  void read_events() {
    while (XPending(dpy()) > 0) {
      XEvent ev;
      XNextEvent(dpy(), &ev);
      if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        continue;
      }
      if (ev.type == KeyRelease && !detectable_repeat_ && is_repeat(ev.xkey)) continue;
      if (ev.type == KeyPress) on_press(ev.xkey);
      if (ev.type == KeyRelease) on_release(ev.xkey);
    }
    if (!pending_.empty() && !flush_source_) {
      flush_source_ = g_idle_add(
          [](gpointer self) -> gboolean {
            auto* me = static_cast<X11GlobalShortcuts*>(self);
            me->flush_source_ = 0;
            me->flush();
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  // Without detectable auto-repeat a held key sends release + press pairs with one timestamp.
  bool is_repeat(XKeyEvent& release) {
    if (XEventsQueued(dpy(), QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(dpy(), &next);
    if (next.type != KeyPress || next.xkey.keycode != release.keycode || next.xkey.time != release.time)
      return false;
    XNextEvent(dpy(), &next);  // drop the repeated press as well
    return true;
  }

  void on_press(const XKeyEvent& key) {
    if (down_.contains(key.keycode)) return;  // auto-repeat of a key already reported
    unsigned mods = key.state & (ShiftMask | ControlMask | alt_mask_ | super_mask_) & ~lock_masks_;
    auto grab = std::ranges::find_if(
        grabs_, [&](const Grab& g) { return g.keycode == key.keycode && g.mods == mods; });
    if (grab == grabs_.end()) return;  // another key while the keyboard is ours
    down_.emplace(key.keycode, grab->shortcut);
    pending_.push_back({grab->shortcut, ShortcutState::Pressed});
  }

  void on_release(const XKeyEvent& key) {
    auto it = down_.find(key.keycode);
    if (it == down_.end()) return;
    pending_.push_back({it->second, ShortcutState::Released});
    down_.erase(it);
  }

  void flush() {
    while (!pending_.empty()) {
      Delivery d = std::move(pending_.front());
      pending_.pop_front();
      if (!options_.handler || !app_) continue;
      ShortcutEvent event{d.shortcut.id, d.state};
      if (d.state == ShortcutState::Pressed) {
        options_.handler(*app_, d.shortcut, event);
      } else {
        releases_.report(*app_, d.shortcut, event);
      }
    }
  }

  GlobalShortcutOptions options_;
  std::optional<ShellHandle> app_;
  std::optional<Error> open_error_;
  XDisplayPtr display_;
  Window root_ = 0;
  guint watch_ = 0;
  guint flush_source_ = 0;
  bool detectable_repeat_ = false;
  unsigned alt_mask_ = Mod1Mask, super_mask_ = Mod4Mask, lock_masks_ = LockMask;
  std::vector<unsigned> lock_combos_;
  std::vector<Grab> grabs_;
  std::map<unsigned, Shortcut> down_;  // keys whose press was reported, until their release
  std::deque<Delivery> pending_;
  // Last, so that it goes first: the releases handed to it are reported before the rest goes.
  ReleaseReporter releases_;
};

}  // namespace
}  // namespace korvane::shell::gtk

namespace korvane::shell {

std::unique_ptr<GlobalShortcuts> make_global_shortcuts(GlobalShortcutOptions options) {
  return std::make_unique<gtk::X11GlobalShortcuts>(std::move(options));
}

}  // namespace korvane::shell
