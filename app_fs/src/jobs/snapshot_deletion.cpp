/*
 * Starts the deletion of snapshot files on a worker and settles it when the worker ends. In
 * between, the paths are entered in the SaveTracker and its in_flight count is raised;
 * finish_snapshot_delete, or the catch block if no thread starts, must undo both exactly once. The
 * task card shows the outcome.
 */
#include "app_fs/jobs/snapshot_deletion.hpp"

#include <system_error>
#include <utility>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_delete_job.hpp"
#include "app_fs/jobs/snapshot_save.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"

namespace qv {
namespace {

void finish_snapshot_delete(RenderContext& context, const std::vector<std::string>& paths, TaskHandle& task,
                            WorkerResult<uint64_t> result) {
  SaveTracker& tracker = context.state.get_or_create<SaveTracker>();
  if (tracker.in_flight > 0) --tracker.in_flight;
  for (const std::string& p : paths) tracker.remove(p);
  // The default stands for a partial deletion: of 3 paths, 3 deleted gives completed, 0 gives
  // failed, and 1 or 2 keep issues. An empty list counts as completed, because equality is tested
  // before zero.
  TaskOutcome outcome = TaskOutcome::issues;
  if (auto* stop = std::get_if<std::string>(&result)) {
    task.log(truncate_task_text(std::move(*stop)), true);
    outcome = TaskOutcome::failed;
  } else if (uint64_t deleted = std::get<uint64_t>(result); deleted == paths.size()) {
    outcome = TaskOutcome::completed;
  } else if (deleted == 0) {
    outcome = TaskOutcome::failed;
  }
  task.finish(outcome);
  refresh_snapshot_file_list(context);
}

}  // namespace

// Returns false, before anything is changed, if one of the paths is not free. True means the
// request was taken on, even when the thread could not be started; that failure shows only on the
// card.
bool start_snapshot_delete_job(RenderContext& context, std::vector<std::string> paths, std::string label) {
  for (const std::string& p : paths)
    if (!path_is_free(context, p)) return false;
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task("side-delete", std::move(label));
  task.update_running([&](TaskRecord& t) { t.total = paths.size(); });
  // The paths are entered before the worker exists, so there is no moment when the deletion runs
  // without them being marked.
  SaveTracker& tracker = context.state.get_or_create<SaveTracker>();
  ++tracker.in_flight;
  FilesystemJobRequest request;
  for (const std::string& p : paths) {
    tracker.add(p);
    request.claims.push_back({FilesystemAccess::Write, p});
  }
  // All paths go into one request with a write claim each, so the job waits once for the whole
  // set.
  FilesystemJobGuard guard = FilesystemGate::register_job(filesystem_gate(context.state), std::move(request));
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  uint64_t generation = queue.begin_job(job_name::snapshot_delete);
  try {
    // The worker and the completion get their own copies of the paths and the task, since the
    // catch block still needs them here.
    spawn_completion_worker<uint64_t>(
        queue, job_name::snapshot_delete, generation, context.repaint,
        [job = SnapshotDeleteJob{std::move(guard), paths, task}]() mutable {
          return run_snapshot_delete_job(std::move(job));
        },
        [paths, task](RenderContext& ctx, bool, WorkerResult<uint64_t> result) mutable {
          // The unnamed bool, whether this job is still the current one, is ignored on purpose: a
          // superseded deletion must release its paths and finish its card too.
          finish_snapshot_delete(ctx, paths, task, std::move(result));
        });
  } catch (const std::system_error& e) {
    // No thread: nothing was deleted; the bookkeeping is undone and the card fails.
    if (tracker.in_flight > 0) --tracker.in_flight;
    for (const std::string& p : paths) tracker.remove(p);
    task.log(truncate_task_text(e.what()), true);
    task.finish(TaskOutcome::failed);
  }
  return true;
}

}  // namespace qv
