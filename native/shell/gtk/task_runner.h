// The shell's task runner: where ShellHandle::spawn's tasks run, off the main loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::shell::gtk {

// A small pool of worker threads for fire-and-forget tasks (ShellHandle::spawn).
class TaskRunner {
 public:
  explicit TaskRunner(unsigned threads);
  ~TaskRunner();
  void post(std::function<void()> task);

 private:
  void work();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  unsigned threads_;
  std::vector<std::thread> workers_;  // started on the first task
};

}  // namespace korvane::shell::gtk
