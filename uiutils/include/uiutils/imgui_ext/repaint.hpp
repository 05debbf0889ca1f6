#pragma once
// RepaintHandle: the earliest time the window wants its next frame. Any
// thread may ask for a frame (now or after a delay); the shell waits until
// the earliest deadline, input, a running animation or the periodic save.
// The only part of the toolkit context handed to other threads.
//
// Thread-safe. After detach() (the window closed) requests still record
// deadlines but no longer wake anything.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "app_fs/app/repaint_requester.hpp"

namespace qv::ui {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class RepaintHandle final : public RepaintRequester {
 public:
  // `now` tells the time (the steady clock, a fake in tests); `wake` is
  // called, on the requesting thread, whenever the earliest deadline moves
  // earlier, so that a waiting loop computes its timeout again.
  RepaintHandle(std::function<TimePoint()> now, std::function<void()> wake);

  void request_repaint() override;
  void request_repaint_after(std::chrono::nanoseconds delay) override;

  // The earliest pending deadline, if any.
  std::optional<TimePoint> deadline() const;
  // At the start of a frame: a deadline at or before `now` is met by this
  // frame and cleared (true); a later one stays.
  bool take_due(TimePoint now);
  // Wakes nobody from now on.
  void detach();

 private:
  void lower_to(int64_t ns);

  std::function<TimePoint()> now_;
  std::mutex wake_mutex_;
  std::function<void()> wake_;  // guarded by wake_mutex_; empty after detach()
  std::atomic<int64_t> deadline_ns_;
};

}  // namespace qv::ui
