/*
 * Defines send() for the whole test program, so every call from the listener and from the test
 * clients passes through here. Each call goes first to the next definition of send() that the
 * dynamic linker finds, and the result and errno are then shown, under watch_lock, to the callback
 * of the one live SendWatch. The SendWatch constructor stores a heap copy of its callback in
 * watching, and its destructor deletes that copy and clears it, so a second watcher can be made
 * only after the first is gone.
 */
#include "send_watch.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace korvane::loopback {
namespace {

std::mutex watch_lock;
SendWatch::Seen* watching = nullptr;  // guarded by watch_lock

using SendFunction = ssize_t (*)(int, const void*, std::size_t, int);

SendFunction system_send() {
  // RTLD_NEXT skips this file's own send(); a plain lookup would find it again and recurse. The
  // static is resolved once, on the first send.
  static const auto found = reinterpret_cast<SendFunction>(::dlsym(RTLD_NEXT, "send"));
  if (!found) std::abort();
  return found;
}

}  // namespace

SendWatch::SendWatch(Seen seen) {
  std::lock_guard hold(watch_lock);
  if (watching) throw std::logic_error("a SendWatch is already watching");
  watching = new Seen(std::move(seen));
}

SendWatch::~SendWatch() {
  std::lock_guard hold(watch_lock);
  delete std::exchange(watching, nullptr);
}

}  // namespace korvane::loopback

// Every send() of this program, the listener's and the test clients', comes here first.
extern "C" ssize_t send(int fd, const void* data, std::size_t size, int flags) {
  using namespace korvane::loopback;
  const ssize_t result = system_send()(fd, data, size, flags);
  // errno is saved straight after the real call because taking the lock and running the callback
  // may change it; it is put back before returning so callers still see the system's error.
  const int saved = errno;
  {
    std::lock_guard hold(watch_lock);
    if (watching)
      (*watching)(fd, std::string_view(static_cast<const char*>(data), size), result, result < 0 ? saved : 0);
  }
  errno = saved;
  return result;
}
