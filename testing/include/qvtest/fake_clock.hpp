#pragma once
// A clock that moves only when the test moves it: a monotonic instant and a
// wall-clock time that advance together. Thread-safe, so worker threads of
// a test may read it.

#include <atomic>
#include <chrono>

#include "app_fs/tasks/task_manager.hpp"

namespace qv::testing {

class FakeClock {
 public:
  FakeClock() = default;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  MonotonicTime now() const { return MonotonicTime(std::chrono::nanoseconds(elapsed_.load())); }
  WallTime wall() const { return kWallStart + std::chrono::nanoseconds(elapsed_.load()); }
  void advance(std::chrono::nanoseconds by) { elapsed_ += by.count(); }

  // The task manager's clock reading this one; the clock must outlive it.
  TaskClock task_clock() const {
    return {[this] { return wall(); }, [this] { return now(); }};
  }

  // 2023-11-14 22:13:20 UTC: a wall-clock start far from the epoch.
  static constexpr WallTime kWallStart = WallTime(std::chrono::seconds(1700000000));

 private:
  std::atomic<int64_t> elapsed_{1'000'000'000};  // monotonic instants start at 1 s
};

}  // namespace qv::testing
