#pragma once
// The job part of the application's logic step, once per frame on the
// interface thread: every waiting completion is applied (JobQueue::
// drain_completions), one repaint is requested when any arrived, then the
// pending UI jobs are polled with the frame's time. Without a JobQueue in
// the StateMap nothing happens and none is created.

#include "app_fs/tasks/task_record.hpp"

namespace qv {

struct RenderContext;

// True when a completion arrived.
bool run_job_steps(RenderContext& context, MonotonicTime now);

// When the window closes: the running scan and every registered content,
// integrity and classification job are asked to stop, then every
// job's worker thread is joined (loads, saves and deletions end on their
// own). Completions still arriving are destroyed unrun with the JobQueue.
void stop_jobs_for_close(RenderContext& context);

}  // namespace qv
