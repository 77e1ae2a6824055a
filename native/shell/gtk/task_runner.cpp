/*
 * Runs posted tasks on a pool that grows by one worker per post up to threads_, all sharing one
 * mutex-guarded queue. The destructor sets stopping_, wakes every worker and joins them after they
 * drain the queue.
 */
#include "task_runner.h"

#include <cstdio>
#include <exception>

namespace korvane::shell::gtk {

TaskRunner::TaskRunner(unsigned threads) : threads_(threads) {}

TaskRunner::~TaskRunner() {
  {
    std::lock_guard g(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskRunner::post(std::function<void()> task) {
  {
    std::lock_guard g(m_);
    queue_.push_back(std::move(task));
    if (workers_.size() < threads_) workers_.emplace_back([this] { work(); });
  }
  cv_.notify_one();
}

void TaskRunner::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      // The queue is empty here only once stopping_ is set, so workers finish every queued task
      // before exiting.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }
}

}  // namespace korvane::shell::gtk
