#pragma once
// The answer a dialog's helper thread hands to the future the interface
// polls: published once by the helper, taken once by the poll, which leaves
// its waker for the helper when the answer is not there yet. Private to
// the dialogs.

#include <mutex>
#include <optional>
#include <utility>

#include "app_fs/jobs/ui_job.hpp"

namespace qv {

template <class T>
class AnswerSlot {
 public:
  // Helper thread: stores the answer and wakes the job.
  void publish(T answer) {
    std::optional<JobWaker> waker;
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
      waker = std::move(waker_);
    }
    if (waker) waker->wake();
  }
  // Interface thread: the answer once it is there.
  std::optional<T> poll(const JobWaker& waker) {
    std::lock_guard lock(mutex_);
    if (answer_) return std::exchange(answer_, std::nullopt);
    waker_ = waker;
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::optional<T> answer_;
  std::optional<JobWaker> waker_;
};

}  // namespace qv
