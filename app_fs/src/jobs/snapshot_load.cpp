/*
 * Loads a saved snapshot through a worker and installs it in the session when the worker reports
 * back. The start asks about unsaved snapshots, checks that the path is free, empties the
 * collection unless the load adds to it, and sets the current task. The launch then hands the job
 * to the queue, and the completion settles the task card before it touches the session. One shared
 * progress object runs through these steps: it feeds the card's percentage, and its address tells
 * the completion whether its load is still the current one.
 */
#include "app_fs/jobs/snapshot_load.hpp"

#include <filesystem>
#include <utility>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/session/snapshot_task_title.hpp"
#include "l10n/messages.hpp"

namespace qv {

void finish_snapshot_load(RenderContext& context, bool is_current, LoadCompletion job,
                          WorkerResult<SnapshotLoadResult> result) {
  // Compared by pointer, not by path: a second load of the same file has its own progress object,
  // so an older completion can't pass for it.
  bool current_load = context.current_task && context.current_task->progress == job.progress;
  bool applies = current_load && is_current;
  job.task.update_running([&](TaskRecord& t) { t.detached = !is_current || !current_load; });

  std::unique_ptr<Snapshot> snapshot;
  std::optional<std::string> message;
  if (auto* stop = std::get_if<std::string>(&result)) {
    message = std::move(*stop);
  } else if (SnapshotLoadResult& loaded = std::get<0>(result); !loaded) {
    message = loaded.error().text();
  } else {
    // From here on exactly one of message and snapshot is set, and the branches below rely on
    // that.
    snapshot = std::move(*loaded);
  }
  Session& session = context.session;
  bool add = context.current_task && context.current_task->add;
  // A snapshot that would find no source number fails before anything changes.
  if (snapshot && applies && session.snapshots && session.snapshots->next_source == SnapshotCollection::kNoFreeSource) {
    // Turning the snapshot into a failure here keeps the unchecked take_source() dereferences
    // below from meeting an exhausted collection.
    message = "No free snapshot source number";
    snapshot.reset();
  }
  if (message) {
    job.task.log(truncate_task_text(std::move(*message)), true);
    job.task.finish(TaskOutcome::failed);
  } else {
    job.task.update_running([&](TaskRecord& t) { t.item_count = snapshot->node_count(); });
    job.task.finish(TaskOutcome::completed);
  }
  // A stale load has settled its own card by now and must leave current_task alone, since that may
  // belong to a newer load.
  if (!applies) return;

  // Cleared before the failure return as well, or a failed load would go on counting as running
  // and keep its path busy.
  std::optional<CurrentTask> task = std::exchange(context.current_task, std::nullopt);
  if (!snapshot) {
    // A replacing load closed the old snapshots and set last_snapshot_path when it started, so a
    // failure has to take that path back. A failed add changed neither.
    if (!add) {
      context.last_snapshot_path.reset();
      session.stop_scan();
    }
    return;
  }
  std::string root = snapshot->root_path();
  std::string source_path = task ? task->path : root;
  if (!session.snapshots) session.snapshots.emplace();
  SnapshotCollection& open = *session.snapshots;
  if (!add) {
    std::vector<SnapshotHandle> closed;
    // The handles are moved out before clear() so that the background release gets them.
    for (SnapshotCollection::Entry& e : open.entries) closed.push_back(std::move(e.handle));
    open.clear();
    release_in_background(context, std::move(closed));
    uint16_t source = *open.take_source();
    open.insert({source, SnapshotHandle(std::move(snapshot)), source_path, true});
    open.active = source;
    session.path = root;
    context.last_snapshot_path = source_path;
    drop_closed_snapshots(context);
    session.archive_target.reset();
    session.stop_scan();
    // The views saw no snapshot since the load started: they rebuild.
    ++context.data_revision;
  } else {
    // An added snapshot becomes the active one only in an empty collection; otherwise the active
    // source, session path and last path stay as they are.
    bool first = open.empty();
    uint16_t source = *open.take_source();
    open.insert({source, SnapshotHandle(std::move(snapshot)), source_path, true});
    if (first) {
      open.active = source;
      session.path = root;
      context.last_snapshot_path = source_path;
    }
    ++context.data_revision;
    reset_view_caches(context);
  }
}

void launch_snapshot_load_job(RenderContext& context, SnapshotLoadJob job) {
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  uint64_t generation = queue.begin_job(job_name::snapshot_load);
  // Copied before job is moved into the worker's lambda below, which leaves job.progress and
  // job.task unusable.
  LoadCompletion done{job.progress, job.task};
  spawn_completion_worker<SnapshotLoadResult>(
      queue, job_name::snapshot_load, generation, context.repaint,
      [job = std::move(job)]() mutable { return run_snapshot_load_job(std::move(job)); },
      [done = std::move(done)](RenderContext& ctx, bool is_current, WorkerResult<SnapshotLoadResult> result) mutable {
        finish_snapshot_load(ctx, is_current, std::move(done), std::move(result));
      });
}

void start_snapshot_load(RenderContext& context, std::string path, bool add) {
  if (!add) {
    std::vector<SnapshotHandle> candidates = all_loaded_snapshots(context.session);
    // The action handed over would call this function again with the same path. Any outcome but
    // Proceed ends this call before the session has changed.
    if (guard_unsaved_snapshots(context, std::move(candidates), snapshot_load_action(path, false)) !=
        GuardOutcome::Proceed)
      return;
  }
  // Checked before anything is closed, so a busy path leaves the open snapshots in place. A file
  // that a tracked save is still writing counts as busy too.
  if (!path_is_free(context, path)) {
    context.status_error = l10n::tr("common-busy");
    return;
  }
  auto progress = std::make_shared<LoadProgress>(0);
  ++context.data_revision;
  Session& session = context.session;
  if (!add) {
    session.previous_path = session.path;
    session.stop_scan();
    if (session.snapshots) {
      // Emptied, not dropped: source numbers go on counting, so that keys
      // of the closed snapshots never name the loaded one.
      std::vector<SnapshotHandle> closed;
      for (SnapshotCollection::Entry& e : session.snapshots->entries) closed.push_back(std::move(e.handle));
      session.snapshots->clear();
      release_in_background(context, std::move(closed));
    }
    context.tree_focus.reset();
    context.chart_focus.reset();
    drop_closed_snapshots(context);
    context.last_snapshot_path = path;
  }
  context.status_error.reset();
  context.current_task = CurrentTask{path, progress, add, false};

  // The read claim is registered before the worker starts, and the guard moves into the job so
  // that it outlives this function.
  FilesystemJobGuard guard =
      FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Read, path}}});
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task("task-load", absolute_path_label(path));
  task.update_running([&](TaskRecord& t) {
    t.progress_callback = [progress](TaskRecord& record) {
      // Relaxed order is enough: the number is for display and no other data is read on the
      // strength of it.
      record.percent = progress->load(std::memory_order_relaxed);
      record.cancelling = false;
    };
  });
  launch_snapshot_load_job(context, SnapshotLoadJob{std::move(guard), std::move(path), progress, task});
}

}  // namespace qv
