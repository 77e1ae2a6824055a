/*
 * Starts the program's threads: named ones through pthreads with a chosen stack size, and detached
 * ones through std::thread. A named thread gets a heap ThreadStart holding its name, body and
 * failure flag. thread_main names the thread, runs the body and sets the flag if the body throws.
 * The returned JoinThread shares ownership of that record, joins the thread, and only then reads
 * the flag.
 */
#include "threads.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "os_error.h"

namespace korvane {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
  bool failed = false;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Thread names are cut to 15 characters, because pthread names hold 16 bytes including the
  // terminator.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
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

}  // namespace

shell::Result<JoinThread> spawn_named_thread(const char* name, std::size_t stack_size,
                                             std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return shell::fail(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t tid{};
  if (rc == 0) rc = pthread_create(&tid, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc) return shell::fail(os_error_text(rc));
  // Ownership passes from the unique_ptr, which frees the record on every earlier failure, to the
  // join closure.
  std::shared_ptr<ThreadStart> owned(start.release());
  return JoinThread([tid, owned]() {
    pthread_join(tid, nullptr);
    return !owned->failed;
  });
}

shell::Result<void> spawn_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return shell::fail(os_error_text(e.code()));
  }
}

}  // namespace korvane
