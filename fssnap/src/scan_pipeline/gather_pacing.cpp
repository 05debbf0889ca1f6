#include "scan_pipeline/gather_pacing.hpp"

namespace qv {

void GatherPacing::gathered(Clock::time_point began, Clock::time_point ended) {
  // The first window opens once the first gather ends: before it the
  // scan was starting, not applying.
  if (!started_) {
    started_ = true;
    window_start_ = ended;
    return;
  }
  idle_ += ended - began;
  const Clock::duration span = ended - window_start_;
  if (span < kWindow) return;
  pausing_ = idle_ * 2 > span;
  window_start_ = ended;
  idle_ = Clock::duration::zero();
}

}  // namespace qv
