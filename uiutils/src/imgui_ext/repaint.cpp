/*
 * Holds the earliest pending repaint time in one atomic that several threads can update without a
 * lock. Requests only ever bring it forward and call the wake function when they do; take_due
 * clears it once it is reached.
 */
#include "uiutils/imgui_ext/repaint.hpp"

#include <limits>

namespace qv::ui {
namespace {

constexpr int64_t none = std::numeric_limits<int64_t>::max();

int64_t to_ns(TimePoint t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

}  // namespace

RepaintHandle::RepaintHandle(std::function<TimePoint()> now, std::function<void()> wake)
    : now_(std::move(now)), wake_(std::move(wake)), deadline_ns_(none) {}

void RepaintHandle::request_repaint() { lower_to(to_ns(now_())); }

void RepaintHandle::request_repaint_after(std::chrono::nanoseconds delay) {
  if (delay.count() < 0) delay = std::chrono::nanoseconds(0);
  lower_to(to_ns(now_()) + delay.count());
}

void RepaintHandle::lower_to(int64_t ns) {
  int64_t current = deadline_ns_.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the test runs again against the newer deadline. With 500
  // pending, a request for 700 changes nothing and wakes nobody, while 300 replaces it.
  while (ns < current) {
    if (deadline_ns_.compare_exchange_weak(current, ns, std::memory_order_acq_rel)) {
      std::lock_guard lock(wake_mutex_);
      if (wake_) wake_();
      return;
    }
  }
}

std::optional<TimePoint> RepaintHandle::deadline() const {
  int64_t ns = deadline_ns_.load(std::memory_order_acquire);
  if (ns == none) return std::nullopt;
  return TimePoint(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

bool RepaintHandle::take_due(TimePoint now) {
  int64_t current = deadline_ns_.load(std::memory_order_acquire);
  const int64_t limit = to_ns(now);
  while (current <= limit) {
    // The exchange lets just one caller take a given deadline.
    if (deadline_ns_.compare_exchange_weak(current, none, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void RepaintHandle::detach() {
  // Wakes run under this same mutex, so once detach returns no other thread is still inside the
  // callback.
  std::lock_guard lock(wake_mutex_);
  wake_ = nullptr;
}

}  // namespace qv::ui
