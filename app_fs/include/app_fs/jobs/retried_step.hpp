#pragma once
// A step of the interface thread that needs a snapshot lock it may not get
// in time (a bounded read, a try-lock). Such a step never takes a miss for
// an answer: it is kept and tried again on later frames until it gets its
// lock, so no state change, no save's bookkeeping and nothing the user
// typed is lost to a busy snapshot. Waiting this way costs no frame more
// than the bounded read it makes.
//
// Interface thread only.

#include <chrono>

#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// Answers true when it is done (it acted, or found nothing left to do, for
// example because its snapshot was replaced) and false when a lock was
// missed, having changed nothing. `waited` is set on the calls after the
// first: the step was put off (a step that then gives up says so in the
// task log).
using RetriedStep = UniqueFunction<bool(RenderContext& context, bool waited)>;

// How soon a missed step is tried again.
inline constexpr std::chrono::milliseconds kRetryDelay{16};

// Calls `step` now; when it misses, keeps it as a UI job of the JobQueue
// that calls it once per frame, asking for a repaint kRetryDelay later each
// time so that frames keep coming, until it answers true. The bounded
// reads of all steps tried in one frame share one interface read's wait
// (interface_read.hpp), so however many wait, a frame waits no longer. A
// window that closes meanwhile drops them with the JobQueue.
void run_or_retry(RenderContext& context, RetriedStep step);
// The same for a caller that has just missed its lock itself: `step` is
// first called on the next frame (with `waited` set).
void retry_on_later_frames(RenderContext& context, RetriedStep step);

}  // namespace qv
