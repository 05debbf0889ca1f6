/*
 * Saves snapshots to a file or a folder through a worker, and records the saved path on the entry
 * that is still open. The steps that need to read a snapshot run under run_or_retry: they return
 * false on a missed read, having changed nothing but the in-flight count, and are tried again
 * later. SaveTracker is the shared state here; it holds the file paths being written and the
 * number of saves running or waiting. Loads and saves both ask path_is_free, which looks at that
 * tracker and at the current task, so that they don't meet on one file.
 */
#include "app_fs/jobs/snapshot_save.hpp"

#include <filesystem>
#include <utility>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/session/snapshot_task_title.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

// A card that fails at once with one issue line.
void fail_at_once(RenderContext& context, std::string label, std::string issue) {
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task("task-saving", std::move(label));
  task.log(truncate_task_text(std::move(issue)), true);
  task.finish(TaskOutcome::failed);
}

// What the completion needs once the SaveJob has moved into the worker. expected_identity is the
// snapshot's epoch at the start; another epoch at the end means the content was replaced
// meanwhile.
struct SaveCompletion {
  TaskHandle task;
  SnapshotHandle snapshot;
  uint64_t expected_identity = 0;
  std::optional<std::string> file;  // the File target's path
  SaveRoad road = SaveRoad::command;
};

// A save step put off by a busy snapshot counts as in flight meanwhile, so
// that the window stays open for it as for a running save.
bool put_off(RenderContext& context, bool waited) {
  // Only a try that has not waited yet adds to the count, so a save that misses three reads in a
  // row is still counted once.
  if (!waited) ++context.state.get_or_create<SaveTracker>().in_flight;
  return false;
}
void settle(RenderContext& context, bool waited) {
  SaveTracker& tracker = context.state.get_or_create<SaveTracker>();
  // Takes back the one count put_off added. A step that succeeds on its first try added none, so
  // nothing is taken off.
  if (waited && tracker.in_flight > 0) --tracker.in_flight;
}

// False, with nothing changed, while the snapshot of an open entry cannot
// be read: whether the save is still current needs its epoch.
bool try_finish_save_job(RenderContext& context, SaveCompletion& job, WorkerResult<Result<std::string>>& result) {
  bool still_current = false;
  // A snapshot that was closed meanwhile needs no read: its save still finishes, with the card
  // marked detached.
  if (context.session.entry_of(job.snapshot)) {
    InterfaceRead read = attempt_interface_read(job.snapshot);
    // This return must stay ahead of any change to job, result or the tracker, because the next
    // try gets the same objects again.
    if (read.missed()) return false;
    still_current = read && read->epoch() == job.expected_identity;
  }
  SaveTracker& tracker = context.state.get_or_create<SaveTracker>();
  // The path and the count are released before the outcome is looked at, so a failed save frees
  // its file as well.
  if (job.file) tracker.remove(*job.file);
  if (tracker.in_flight > 0) --tracker.in_flight;
  job.task.update_running([&](TaskRecord& t) { t.detached = !still_current; });

  std::optional<std::string> failure;
  // There are two kinds of failure: a plain string in place of a worker result, or a result that
  // itself holds an error.
  if (auto* text = std::get_if<std::string>(&result))
    failure = std::move(*text);
  else if (auto& saved = std::get<0>(result); !saved)
    failure = saved.error().display();
  if (!failure) {
    std::string path = *std::get<0>(result);
    job.task.log(truncate_task_text("Saved snapshot " + path), false);
    job.task.finish(TaskOutcome::completed);
    // An export is a copy on the side: the entry keeps its path and the file list isn't refreshed.
    if (job.road != SaveRoad::export_file) {
      record_saved_snapshot_path(context, job.snapshot, job.expected_identity, std::move(path), job.task);
      refresh_snapshot_file_list(context);
    }
    return true;
  }
  job.task.log(truncate_task_text(std::move(*failure)), true);
  if (job.road == SaveRoad::after_scan)
    job.task.update_running([](TaskRecord& t) { t.result_key = "task-save-failed"; });
  job.task.finish(TaskOutcome::failed);
  // A failed save is finished too; false would ask for another try of the completion.
  return true;
}

// Returns false only for a missed read. The target comes by reference and is moved from only at
// the launch, so a put-off try finds it whole the next time.
bool try_start_save(RenderContext& context, const SnapshotHandle& snapshot, SaveTarget& target, SaveRoad road,
                    bool waited) {
  const SaveToFile* file = std::get_if<SaveToFile>(&target);
  if (file && !path_is_free(context, file->path)) {
    settle(context, waited);
    fail_at_once(context, unicode::to_lossy(file->path), l10n::tr("common-busy"));
    return true;
  }
  std::string root;
  uint64_t identity = 0;
  std::string title;
  {
    // The read is confined to this block, and root, epoch and title are copied out, so it isn't
    // held while the worker is started.
    InterfaceRead read = attempt_interface_read(snapshot);
    if (read.missed()) return put_off(context, waited);
    settle(context, waited);
    if (read.poisoned) {
      fail_at_once(context, file ? unicode::to_lossy(file->path) : std::string(), read.poisoned->display());
      return true;
    }
    root = read->root_path();
    identity = read->epoch();
    std::optional<std::string_view> name;
    if (read->disk_info()) name = read->disk_info()->label;
    title = snapshot_task_title(name, root);
  }
  SaveTracker& tracker = context.state.get_or_create<SaveTracker>();
  // Entered before the worker starts, so another load or save of the same file is refused from now
  // on. try_finish_save_job removes it.
  if (file) tracker.add(file->path);
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task("task-saving", unicode::to_lossy(root));
  task.update_running([&](TaskRecord& t) { t.detail_text = std::move(title); });
  // This is the running save's own count; the one for waiting was already taken back by settle.
  ++tracker.in_flight;
  task.set_status("task-saving");

  std::optional<FilesystemJobGuard> guard;
  if (file)
    guard = FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Write, file->path}}});
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  uint64_t generation = queue.begin_job(job_name::snapshot_save);
  // Must be built before target is moved into the job below, because file points into target.
  SaveCompletion done{task, snapshot, identity, file ? std::optional<std::string>(file->path) : std::nullopt, road};
  spawn_completion_worker<Result<std::string>>(
      queue, job_name::snapshot_save, generation, context.repaint,
      [job = SaveJob{std::move(guard), task, snapshot, identity, std::move(target)}]() mutable {
        return run_save_job(std::move(job));
      },
      [done = std::move(done)](RenderContext& ctx, bool, WorkerResult<Result<std::string>> result) mutable {
        run_or_retry(ctx, [done = std::move(done), result = std::move(result)](RenderContext& c, bool) mutable {
          return try_finish_save_job(c, done, result);
        });
      });
  return true;
}

bool try_record_saved_path(RenderContext& context, const SnapshotHandle& snapshot, uint64_t epoch,
                           std::string& path, std::optional<TaskHandle>& card, bool waited) {
  Session& session = context.session;
  SnapshotCollection::Entry* entry = nullptr;
  if (session.snapshots)
    for (SnapshotCollection::Entry& e : session.snapshots->entries)
      if (e.handle.same_as(snapshot)) {
        entry = &e;
        break;
      }
  // A closed snapshot has no entry to take the path: no read needed.
  if (!entry) {
    settle(context, waited);
    return true;
  }
  InterfaceRead read = attempt_interface_read(snapshot);
  if (read.missed()) return put_off(context, waited);
  settle(context, waited);
  // The epoch is checked again here because this step may itself have waited since the save
  // finished.
  if (!read || read->epoch() != epoch) {
    if (waited) {
      std::string line = "Snapshot was replaced before the saved file could be recorded: " + path;
      if (card)
        card->log(truncate_task_text(std::move(line)), false);
      else
        emit_task_log(task_log_level::info, std::nullopt, line);
    }
    return true;
  }
  entry->path = path;
  // During a replacing load last_snapshot_path already names the file being loaded, so only the
  // entry takes the new path. A running scan is treated the same way.
  bool replacing_load = context.current_task && !context.current_task->add;
  if (replacing_load || session.scan_running()) return true;
  std::optional<uint16_t> current;
  // A lone snapshot counts as current whatever the active source says.
  if (session.snapshots->size() == 1)
    current = session.snapshots->entries.front().source;
  else
    current = session.snapshots->active;
  // The path may be moved now because no later return asks for a retry.
  if (current == entry->source) context.last_snapshot_path = std::move(path);
  return true;
}

}  // namespace

void start_save_task(RenderContext& context, const SnapshotHandle& snapshot, SaveTarget target, SaveRoad road) {
  // The lambda owns its handle and target, since a retry can run after the caller has returned.
  run_or_retry(context, [snapshot, target = std::move(target), road](RenderContext& ctx, bool waited) mutable {
    return try_start_save(ctx, snapshot, target, road, waited);
  });
}

void queue_save_commands(RenderContext& context, bool all) {
  const Session& session = context.session;
  if (!session.has_snapshot()) return;
  std::optional<std::filesystem::path> folder;
  if (context.portable_snapshot_folder) folder = *context.portable_snapshot_folder;
  std::vector<SnapshotHandle> chosen;
  if (all) {
    // Handles are copied first, so the loop that starts the saves doesn't walk the session's own
    // entries.
    for (const SnapshotCollection::Entry& e : session.snapshots->entries) chosen.push_back(e.handle);
  } else {
    std::optional<uint16_t> focused;
    if (context.tree_focus) focused = context.tree_focus->source;
    std::optional<uint16_t> source = resolve_snapshot_source(std::nullopt, focused, session);
    if (!source) return;
    chosen.push_back(session.snapshots->find(*source)->handle);
  }
  for (const SnapshotHandle& h : chosen) start_save_task(context, h, SaveToFolder{folder});
}

void auto_save_after_scan(RenderContext& context, const SnapshotHandle& snapshot,
                          std::optional<std::filesystem::path> folder) {
  if (context.auto_save.after_scanning == AfterScan::Never) return;
  run_or_retry(context, [snapshot, folder = std::move(folder)](RenderContext& ctx, bool waited) mutable {
    // Read anew on each try, so a setting changed while the step waited still counts.
    const AfterScan policy = ctx.auto_save.after_scanning;
    bool removable = false;
    {
      InterfaceRead read = attempt_interface_read(snapshot);
      if (read.missed()) return put_off(ctx, waited);
      settle(ctx, waited);
      // An unreadable snapshot, or one without disk info, counts as not removable; under the All
      // policy it is still handed on for saving.
      removable = read && read->disk_info() && read->disk_info()->is_removable;
    }
    if (policy == AfterScan::All || (policy == AfterScan::Removable && removable))
      start_save_task(ctx, snapshot, SaveToFolder{std::move(folder)}, SaveRoad::after_scan);
    return true;
  });
}

std::string export_target_path(std::string_view chosen) {
  std::filesystem::path target(chosen);
  // Replaces the last extension or adds one: "disk.txt" becomes "disk.fssz", "backup" becomes
  // "backup.fssz", and "disk.v2" becomes "disk.fssz".
  target.replace_extension("fssz");
  return target.string();
}

void start_export_save(RenderContext& context, const SnapshotHandle& snapshot, std::string_view chosen) {
  std::string target = export_target_path(chosen);
  std::error_code ec;
  // Only a name altered by the extension step is checked, as the altered name isn't the one
  // chosen. symlink_status doesn't follow links, so a dangling link also counts as existing.
  if (target != chosen && std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found &&
      !ec) {
    fail_at_once(context, unicode::to_lossy(target), "Destination already exists: " + target);
    return;
  }
  start_save_task(context, snapshot, SaveToFile{std::move(target)}, SaveRoad::export_file);
}

void record_saved_snapshot_path(RenderContext& context, const SnapshotHandle& snapshot, uint64_t epoch,
                                std::string path, std::optional<TaskHandle> card) {
  run_or_retry(context, [snapshot, epoch, path = std::move(path), card = std::move(card)](RenderContext& ctx,
                                                                                          bool waited) mutable {
    return try_record_saved_path(ctx, snapshot, epoch, path, card, waited);
  });
}

void refresh_snapshot_file_list(RenderContext& context) {
  if (SnapshotFileListRefresh* hook = context.state.get<SnapshotFileListRefresh>())
    if (hook->refresh) hook->refresh(context);
}

bool SaveTracker::contains(std::string_view path) const {
  for (const std::string& p : paths)
    if (same_path(p, path)) return true;
  return false;
}

void SaveTracker::remove(std::string_view path) {
  for (auto it = paths.begin(); it != paths.end(); ++it)
    if (same_path(*it, path)) {
      // Takes out one match only, so a path added twice needs two removals.
      paths.erase(it);
      return;
    }
}

bool path_is_free(RenderContext& context, std::string_view path) {
  if (context.current_task && same_path(context.current_task->path, path)) return false;
  const SaveTracker* tracker = context.state.get<SaveTracker>();
  return !(tracker && tracker->contains(path));
}

}  // namespace qv
