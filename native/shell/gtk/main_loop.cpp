#include "main_loop.h"

#include <unistd.h>

namespace korvane::shell::gtk {

// The first thread's id is the process's. Asked once per thread.
bool on_main_thread() {
  thread_local const bool main = ::gettid() == ::getpid();
  return main;
}

}  // namespace korvane::shell::gtk
