// The program's own threads: a named one with a stack of its choosing, and detached ones.
#pragma once

#include <cstddef>
#include <functional>

#include "korvane/shell/error.h"

namespace korvane {

// Waits for a thread started by spawn_named_thread and tells whether its body completed (false:
// it failed and reported why).
using JoinThread = std::function<bool()>;

// Starts `body` on a new thread with a name and a stack size. Errors ("thread") carry the
// system's text and " (os error N)".
shell::Result<JoinThread> spawn_named_thread(const char* name, std::size_t stack_size,
                                             std::function<void()> body);
// Starts `body` on a detached thread with default options; errors as spawn_named_thread's.
shell::Result<void> spawn_detached_thread(std::function<void()> body);

}  // namespace korvane
