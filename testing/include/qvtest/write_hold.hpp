#pragma once
// A snapshot held busy the way a writer holds it (a scan's update step, a
// classification pass, a content job storing its results), for tests of
// what the interface does when its bounded read or try-lock misses.
//
//   WriteHold busy(snapshot, 500ms);   // returns once the write lock is held
//   step_that_reads(context);          // meets the busy snapshot
//   ...                                // released after 500 ms (or release())
//
// The lock is taken and held on a thread of its own, so the test thread is
// free to run frames meanwhile. It is released when the time has passed,
// at release(), or at the end of the hold, whichever comes first.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fstree/snapshot_handle.hpp"

namespace qv::testing {

class WriteHold {
 public:
  WriteHold(SnapshotHandle snapshot, std::chrono::milliseconds duration) {
    holder_ = std::thread([this, snapshot = std::move(snapshot), duration] {
      auto write = snapshot.write();
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, duration, [&] { return release_asked_; });
      held_ = false;
      {
        auto released = std::move(write);
      }
      ended_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ || ended_; });
  }
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;
  ~WriteHold() {
    release();
    holder_.join();
  }

  // Lets the lock go now (when it is still held).
  void release() {
    std::lock_guard lock(mutex_);
    release_asked_ = true;
    changed_.notify_all();
  }
  // Whether the lock is still held.
  bool held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Blocks until the lock has been let go.
  void wait_released() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool ended_ = false;
  bool release_asked_ = false;
  std::thread holder_;
};

}  // namespace qv::testing
