/*
 * Holds a task's pause and cancel state under one mutex; waiters sleep on a condition variable and
 * recheck that state whenever a setter wakes them.
 */
#include "fssnap/content/task_control.hpp"

namespace qv {

bool TaskControl::wait_while_paused() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return !paused_ || cancelled_; });
  return !cancelled_;
}

void TaskControl::set_paused(bool paused) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
  // Resuming a cancelled task leaves attention raised, since the cancellation still has to be
  // noticed.
  attention_.store(paused || cancelled_, std::memory_order_release);
  wake_.notify_all();
}

void TaskControl::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  cancelled_flag_.store(true, std::memory_order_release);
  attention_.store(true, std::memory_order_release);
  wake_.notify_all();
}

bool TaskControl::is_paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

bool TaskControl::is_cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace qv
