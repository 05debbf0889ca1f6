#pragma once
// Whether the update thread of a folder scan pauses before it waits for
// the workers' next batches.
//
// On cold data the workers wait on the disk and their batches come one at
// a time, tens of microseconds apart. An update thread that sleeps on the
// channel between them is woken for nearly every batch: a system call for
// the worker that sends it and a processor woken from its sleep, tens of
// thousands of times per scan, while the workers need every processor
// cycle they can get. Once the thread was idle most of the last window, it
// pauses for kPause instead and then takes what came meanwhile at once;
// senders find no sleeper and wake nobody. While it is busy most of the
// time (warm data, where it is the scan's narrowest stage and a pause
// would delay every batch behind it) it does not pause.
//
// Bookkeeping of the clock readings the caller gives, nothing more; used
// by one update thread.

#include <chrono>

namespace qv {

class GatherPacing {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the idle share is measured over before it decides.
  static constexpr Clock::duration kWindow = std::chrono::milliseconds(2);
  // A pause: a worker's batch waits at most this much longer, and a
  // channel room for 16 batches per worker is far from full after it.
  static constexpr Clock::duration kPause = std::chrono::microseconds(300);

  // A gather (the wait for batches, any pause before it included) ran
  // from `began` to `ended`; the time between the previous one's end and
  // `began` went into applying batches.
  void gathered(Clock::time_point began, Clock::time_point ended);

  // kPause when the thread waited in gathers for more than half of the
  // last whole window, zero otherwise (also before the first window ends).
  // Windows begin at the end of the first gather.
  Clock::duration pause() const { return pausing_ ? kPause : Clock::duration::zero(); }

 private:
  bool started_ = false;
  bool pausing_ = false;
  Clock::time_point window_start_{};
  Clock::duration idle_{};  // in gathers since window_start_
};

}  // namespace qv
