/*
 * Gives the job queue its turn in a frame, completions before UI jobs, and ends background work on
 * close.
 */
#include "app_fs/jobs/job_steps.hpp"

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

bool run_job_steps(RenderContext& context, MonotonicTime now) {
  bool arrived = false;
  if (JobQueue* queue = context.state.get<JobQueue>()) arrived = queue->drain_completions(context);
  if (arrived) context.repaint->request_repaint();
  // A completion may have created the queue, or queued the first UI job.
  if (JobQueue* queue = context.state.get<JobQueue>()) queue->poll_ui_jobs(context, JobFrame{now, context.repaint});
  return arrived;
}

void stop_jobs_for_close(RenderContext& context) {
  context.session.stop_scan();
  if (const ContentJobRegistry* registry = context.state.get<ContentJobRegistry>()) registry->cancel_all();
  cancel_duplicate_search(context);
  // Comes last because join_workers only waits: without the stop and cancel requests above,
  // closing would take as long as the work still running.
  if (JobQueue* queue = context.state.get<JobQueue>()) queue->join_workers();
}

}  // namespace qv
