#pragma once
// TaskControl: the pause and cancel gate shared by a background job (its
// reader threads), its task card and the content scheduler. Pausing holds
// the job's threads at their next check without losing state; cancelling
// releases them for good. Shared by reference counting (std::shared_ptr).
//
// Any thread may call anything. `attention()` is read without the lock
// between work items and read chunks: true while paused or once cancelled,
// so a pause or cancel takes effect within one item or one chunk.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace qv {

class TaskControl {
 public:
  // Returns at once when not paused; otherwise blocks until resumed or
  // cancelled. True: go on; false: the job is cancelled.
  bool wait_while_paused();
  // Wakes every waiter.
  void set_paused(bool paused);
  // Never undone; wakes every waiter.
  void cancel();
  bool is_paused() const;
  bool is_cancelled() const;

  bool attention() const { return attention_.load(std::memory_order_acquire); }
  // The flag itself, for reads that test it between chunks.
  const std::atomic<bool>& attention_flag() const { return attention_; }
  // Set once cancelled, never cleared; read without the lock by work that
  // stops for a cancel but not for a pause (an integrity root's scan).
  const std::atomic<bool>& cancelled_flag() const { return cancelled_flag_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool paused_ = false;
  bool cancelled_ = false;
  std::atomic<bool> attention_{false};
  std::atomic<bool> cancelled_flag_{false};
};

}  // namespace qv
