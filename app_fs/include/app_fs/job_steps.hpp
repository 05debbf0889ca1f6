#pragma once
// The job part of the application's logic step, once per frame on the
// interface thread: every waiting completion is applied (JobQueue::
// drain_completions), one repaint is requested when any arrived, then the
// pending UI jobs are polled with the frame's time. Without a JobQueue in
// the StateMap nothing happens and none is created.

#include "app_fs/task_record.hpp"

namespace qv {

struct RenderContext;

// True when a completion arrived.
bool run_job_steps(RenderContext& context, MonotonicTime now);

}  // namespace qv
