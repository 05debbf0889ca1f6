#pragma once
// When a stage of a classification pass must stop before its work is done:
// the stop flag is set, or the clock has reached the deadline. Asked before
// every node, ancestor or folder; the default never stops.

#include <atomic>
#include <chrono>
#include <functional>

namespace qv {

struct PassBudget {
  using Clock = std::chrono::steady_clock;

  Clock::time_point deadline = Clock::time_point::max();
  const std::atomic<bool>* stop = nullptr;
  // The monotonic clock the deadline is measured on; empty means
  // steady_clock. Tests give a clock that advances per call, so that the
  // amount of work one budget allows does not depend on the machine.
  std::function<Clock::time_point()> clock;

  bool spent() const;
};

}  // namespace qv
