// Fakes of the shell's platform side for unit tests of the application: they record what the
// application asks for and answer as a test sets them up. Extend them here rather than writing
// new ones.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvane/shell/builder.h"
#include "korvane/shell/plugin.h"
#include "korvane/shell/router.h"
#include "korvane/shell/shell_handle.h"
#include "korvane/shell/shortcuts.h"
#include "korvane/shell/url_opener.h"
#include "korvane/shell/window.h"

namespace korvane::fakes {

using namespace korvane::shell;

// Every call made on fakes, in order, as "window:main:set_fullscreen(true)" and the like.
class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard g(m_);
    calls_.push_back(std::move(entry));
  }
  std::vector<std::string> calls() const {
    std::lock_guard g(m_);
    return calls_;
  }
  void clear() {
    std::lock_guard g(m_);
    calls_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

class FakeRuntime;

class FakeWindow : public AppWindow {
 public:
  FakeWindow(std::string label, std::shared_ptr<FakeRuntime> rt, std::shared_ptr<CallLog> log)
      : label_(std::move(label)), rt_(std::move(rt)), log_(std::move(log)) {}

  const std::string& label() const override { return label_; }
  ShellHandle app_handle() const override;

  Result<bool> is_fullscreen() override {
    log_->add("window:" + label_ + ":is_fullscreen");
    if (fail_is_fullscreen) return fail("is_fullscreen failed");
    return fullscreen;
  }
  Result<void> set_fullscreen(bool on) override {
    log_->add("window:" + label_ + ":set_fullscreen(" + (on ? "true" : "false") + ")");
    if (fail_set_fullscreen) return fail("set_fullscreen failed");
    fullscreen = on;
    return {};
  }
  Result<bool> is_minimized() override { return minimized; }
  Result<void> unminimize() override {
    log_->add("window:" + label_ + ":unminimize");
    if (fail_unminimize) return fail("unminimize failed");
    minimized = false;
    return {};
  }
  Result<void> set_focus() override {
    log_->add("window:" + label_ + ":set_focus");
    if (fail_set_focus) return fail("set_focus failed");
    return {};
  }
  Result<std::string> url() override {
    log_->add("window:" + label_ + ":url");
    if (!current_url) return fail("no address");
    return *current_url;
  }
  Result<std::string> title() override { return title_text; }
  Result<PageSerial> page_serial() override { return page; }
  Result<PageSerial> eval(std::string script) override {
    log_->add("window:" + label_ + ":eval(" + script + ")");
    if (on_eval) on_eval();
    if (fail_eval) return fail("eval failed");
    return page;
  }

  bool fullscreen = false;
  bool minimized = false;
  std::optional<std::string> current_url = std::string("korvane://localhost/index.html");
  std::string title_text;
  PageSerial page = 1;            // a test moves it on for a new document
  std::function<void()> on_eval;  // runs inside eval, as the page goes on meanwhile
  bool fail_is_fullscreen = false, fail_set_fullscreen = false, fail_unminimize = false,
       fail_set_focus = false, fail_eval = false;

 private:
  std::string label_;
  std::weak_ptr<FakeRuntime> rt_;  // weak: the runtime holds its windows
  std::shared_ptr<CallLog> log_;
};

class FakeRuntime : public AppRuntime, public std::enable_shared_from_this<FakeRuntime> {
 public:
  explicit FakeRuntime(std::shared_ptr<CallLog> log = std::make_shared<CallLog>()) : log(std::move(log)) {}

  AppWindowPtr get_window(std::string_view label) override {
    std::lock_guard g(m_);
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }
  Result<AppWindowPtr> create_window(WindowDesc desc) override {
    log->add("runtime:create_window(" + desc.label + ")");
    if (fail_create_window) return fail("cannot create window");
    created.push_back(desc);
    return add_window(desc.label);
  }
  void spawn_task(std::function<void()> task) override {
    log->add("runtime:spawn_task");
    if (before_task) before_task();
    if (run_tasks_inline) {
      task();
    } else {
      std::lock_guard g(m_);
      tasks.push_back(std::move(task));
    }
  }
  Plugin* plugin(std::string_view name) override {
    for (auto* p : plugins)
      if (p->name() == name) return p;
    return nullptr;
  }

  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label, shared_from_this(), log);
    std::lock_guard g(m_);
    windows[label] = w;
    return w;
  }
  ShellHandle handle() { return ShellHandle(shared_from_this()); }

  std::shared_ptr<CallLog> log;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<WindowDesc> created;
  std::vector<std::function<void()>> tasks;
  std::vector<Plugin*> plugins;  // not owned
  bool run_tasks_inline = true;
  bool fail_create_window = false;
  // Called on the spawning thread before each task, to hold that thread where a test needs it.
  // Set it before the fake is shared with another thread.
  std::function<void()> before_task;

 private:
  std::mutex m_;
};

inline ShellHandle FakeWindow::app_handle() const { return ShellHandle(rt_.lock()); }

class FakeUrlOpener : public UrlOpener {
 public:
  explicit FakeUrlOpener(std::shared_ptr<CallLog> log, UrlOpenerOptions options = {})
      : UrlOpener(options), log_(std::move(log)) {}
  Result<void> open_url(std::string_view url, std::optional<std::string_view> with_app) override {
    log_->add("opener:open_url(" + std::string(url) + (with_app ? "," + std::string(*with_app) : "") + ")");
    if (fail_open) return fail("no handler");
    return {};
  }
  bool fail_open = false;

 private:
  std::shared_ptr<CallLog> log_;
};

class FakeShortcuts : public GlobalShortcuts {
 public:
  explicit FakeShortcuts(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  Result<void> register_shortcut(const Shortcut& s) override {
    log_->add("shortcuts:register(" + s.key + ")");
    if (refuse) return fail("refused by the system");
    for (auto& r : registered)
      if (r == s) return fail("already registered");
    registered.push_back(s);
    return {};
  }
  Result<void> unregister_shortcut(const Shortcut& s) override {
    log_->add("shortcuts:unregister(" + s.key + ")");
    for (auto it = registered.begin(); it != registered.end(); ++it)
      if (*it == s) {
        registered.erase(it);
        return {};
      }
    return fail("not registered");
  }
  bool is_registered(const Shortcut& s) override {
    for (auto& r : registered)
      if (r == s) return true;
    return false;
  }
  std::vector<Shortcut> registered;
  bool refuse = false;

 private:
  std::shared_ptr<CallLog> log_;
};

// The platform's side of one bridge call: the body it gives (or why it cannot read one), the
// replies it was asked to send, and the tasks posted to its "main loop". The thread that made it
// counts as the main thread; run_posted() runs the posted tasks there.
class FakeCallTransport : public CallTransport {
 public:
  explicit FakeCallTransport(std::string body = {}) : body(std::move(body)) {}

  Result<CallBody> read_body(std::size_t limit) override {
    std::lock_guard g(m_);
    ++body_reads;
    limit_asked = limit;
    if (read_error) return fail(*read_error);
    if (too_large || body.size() > limit) return CallBody{body.substr(0, limit), true};  // what came so far
    return CallBody{body, false};
  }
  void send(const Reply& reply) override {
    std::lock_guard g(m_);
    sent.push_back(reply.fulfilled() ? "ok " + reply.result().dump() : "err " + reply.rejection());
    sent_off_main += on_main_thread() ? 0 : 1;
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard g(m_);
    posted.push_back(std::move(task));
  }

  // Runs what was posted so far, on the calling thread; returns how many tasks ran.
  std::size_t run_posted() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard g(m_);
      tasks.swap(posted);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }
  std::vector<std::string> replies() const {
    std::lock_guard g(m_);
    return sent;
  }

  std::string body;
  std::optional<std::string> read_error;  // read_body fails with this reason
  bool too_large = false;                 // read_body says more came than the limit
  int body_reads = 0;
  std::size_t limit_asked = 0;
  std::vector<std::string> sent;  // "ok <compact JSON>" or "err <text>", in order
  int sent_off_main = 0;          // replies sent from a thread other than the main one
  std::vector<std::function<void()>> posted;

 private:
  mutable std::mutex m_;
  std::thread::id main_ = std::this_thread::get_id();
};

// A plug-in whose handle() does what the test gives it; every call's command is recorded.
class FakePlugin : public Plugin {
 public:
  explicit FakePlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view command, CommandRequest& request) override {
    commands.emplace_back(command);
    return on_handle ? on_handle(command, request) : false;
  }
  std::function<bool(std::string_view, CommandRequest&)> on_handle;
  std::vector<std::string> commands;

 private:
  std::string name_;
};

}  // namespace korvane::fakes
