/*
 * Lets go of shared references on a background thread, started by the first release, so that a
 * last reference's destructor runs there and not in the caller. The mutex covers the queue and the
 * stop flag, and shutdown drains the queue before the thread is joined.
 */
#include "app_fs/view_model/reaper.hpp"

#include <system_error>
#include <utility>

namespace qv {

Reaper::~Reaper() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Reaper::release(std::shared_ptr<const void> object) {
  if (!object) return;
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Unlocked first, as the reset may run a long destructor that would keep other callers
      // waiting.
      lock.unlock();
      object.reset();
      return;
    }
  }
  queue_.push_back(std::move(object));
  lock.unlock();
  wake_.notify_one();
}

void Reaper::run() {
  std::vector<std::shared_ptr<const void>> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopped, nothing left
      batch.swap(queue_);
    }
    for (std::shared_ptr<const void>& object : batch) {
      // Read before the reset, which leaves the pointer empty.
      const bool last = object.use_count() == 1;
      object.reset();
      if (last) freed_.fetch_add(1);
    }
    batch.clear();
  }
}

}  // namespace qv
