/*
 * Runs the application's start-up and its setup hook. run_main turns a FatalError or another
 * std::exception into a line on stderr and exit code 101. run_app hands the plug-ins and hooks to
 * the builder, builds the context on a thread of its own with a set stack size, joins that thread,
 * and only then runs the application. setup_app_with runs as the setup hook: it starts the sign-in
 * listener thread, registers F11 and builds the main window.
 */
#include "app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "callback_listener.h"
#include "commands.h"
#include "context.h"
#include "fullscreen.h"
#include "korvane/generated/catalogue.h"
#include "korvane/generated/config.h"
#include "korvane/shell/image.h"
#include "korvane/shell/window.h"

namespace korvane {

// fatal() only throws; run_main catches the throw and prints its message with no prefix.
void fatal(const std::string& message) { throw FatalError(message); }

// Returns 0 when main returns. A FatalError prints its message alone, any other std::exception
// gets a "fatal error: " prefix, and both end in 101. A throw not derived from std::exception is
// not caught here.
int run_main(const std::function<void()>& main) {
  try {
    main();
    return 0;
  } catch (const FatalError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fatal error: %s\n", e.what());
  }
  std::fflush(stderr);
  return 101;
}

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
  bool failed = false;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // The name is cut to 15 characters because Linux takes at most 16 bytes for a thread name, the
  // NUL included.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  // No exception leaves the thread. Instead `failed` is set, and the join closure reads it after
  // pthread_join.
  try {
    start->body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", start->name.c_str(), e.what());
    start->failed = true;
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", start->name.c_str());
    start->failed = true;
  }
  return nullptr;
}

std::string os_error(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

// Until pthread_create succeeds, the unique_ptr owns the ThreadStart, so it is freed on every
// failure path. After that, the shared_ptr in the join closure keeps it alive until the join reads
// `failed`.
std::expected<JoinThread, std::string> spawn_named_thread(const char* name, std::size_t stack_size,
                                                          std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return std::unexpected(os_error(rc));
  // If setting the stack size fails, no thread is created, but the attributes are still destroyed
  // before the error returns.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t tid{};
  if (rc == 0) rc = pthread_create(&tid, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc) return std::unexpected(os_error(rc));
  std::shared_ptr<ThreadStart> owned(start.release());
  // The closure blocks until the thread ends. It returns true only when the body returned without
  // throwing.
  return JoinThread([tid, owned]() {
    pthread_join(tid, nullptr);
    return !owned->failed;
  });
}

// Returns nothing on success. std::thread throws system_error when no thread can start, and that
// error becomes text in the same form as os_error.
std::optional<std::string> spawn_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    return e.code().message() + " (os error " + std::to_string(e.code().value()) + ")";
  }
}

shell::AppContext create_context_on_large_stack(shell::EmbeddedAssets assets) {
  return generated_context(assets);
}

Platform default_platform() {
  Platform p;
  p.embedded_assets = generated::embedded_assets;
  // std::_Exit skips atexit handlers and static destructors, so every C stream is flushed first.
  p.exit_now = [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return p;
}

void run_app(const Platform& platform) {
  shell::Builder builder;
  builder.plugin(platform.make_url_opener(shell::UrlOpenerOptions{.open_js_links_on_click = true}));
  builder.plugin(platform.make_global_shortcuts(
      shell::GlobalShortcutOptions{.shortcuts = {}, .handler = on_fullscreen_shortcut}));
  builder.invoke_handler(command_dispatcher);
  builder.on_window_event(on_window_focus);
  builder.setup(setup_app);

  shell::EmbeddedAssets assets = platform.embedded_assets();

  std::optional<shell::AppContext> context;
  // The lambda holds `context` and `platform` by reference. Those references stay valid because
  // run_app calls the join before either leaves scope.
  auto join = platform.spawn_thread(CONTEXT_THREAD_NAME, CONTEXT_THREAD_STACK,
                                    [&context, &platform, assets = std::move(assets)]() mutable {
                                      context.emplace(platform.create_context(std::move(assets)));
                                    });
  if (!join) fatal("unable to create thread with 8MiB stack: " + join.error());
  // Fails when the body threw, or when it returned without emplacing a context.
  if (!(*join)() || !context) {
    std::fprintf(stderr, "%s\n", CONTEXT_FAILED_LINE);
    platform.exit_now(101);
    return;  // only a test's exit_now comes back
  }

  auto ran = platform.run_application(std::move(builder), std::move(*context));
  if (!ran) fatal("error while running the application: " + ran.error().message);
}

SetupSteps default_setup_steps() {
  SetupSteps s;
  s.listener = run_callback_listener;
  s.icon_png = generated::main_window_icon_png;
  return s;
}

shell::Result<void> setup_app(const shell::ShellHandle& app) {
  return setup_app_with(app, default_setup_steps());
}

shell::Result<void> setup_app_with(const shell::ShellHandle& app, const SetupSteps& steps) {
  // The sign-in callback listener: a detached thread of its own, for the life of the process.
  shell::ShellHandle for_listener = app;
  // spawn_detached answers with error text on failure and nothing on success.
  if (auto err = steps.spawn_detached(
          [listener = steps.listener, handle = std::move(for_listener)] { listener(handle); }))
    fatal("failed to spawn thread: " + *err);

  // F11: whatever the registration answers (taken, refused), setup goes on.
  auto f11 = shell::parse_shortcut("F11");
  if (!f11) fatal("invalid shortcut F11: " + f11.error().message);
  auto* shortcuts = app.plugin<shell::GlobalShortcuts>();
  if (!shortcuts) fatal("the global shortcut service is missing");
  (void)shortcuts->register_shortcut(*f11);

  shell::WindowBuilder window(app, "main", "index.html");
  // The minimum size equals the initial size, so the window can grow but never shrink below
  // 1280×660.
  window.title(std::string(generated::PRODUCT_NAME))
      .inner_size(1280, 660)
      .min_inner_size(1280, 660)
      .resizable(true)
      .center();
  auto icon = shell::decode_png(steps.icon_png());
  if (!icon) fatal("failed to load icon: " + icon.error().message);
  // Icon and build errors go back to the caller as the setup hook's result, while a PNG that does
  // not decode is fatal.
  if (auto set = window.icon(std::move(*icon)); !set) return std::unexpected(set.error());
  auto built = window.build();
  if (!built) return std::unexpected(built.error());
  return {};
}

}  // namespace korvane
