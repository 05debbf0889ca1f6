/*
 * Starts an archive scan of one node in the current snapshot. start_scan_task hands its tries to
 * run_or_retry, and try_start_scan_task answers false only when the snapshot could not be read in
 * time; true means the scan was launched or the request dropped for good. The checks come before
 * the first change to the Session, so a try that is put off leaves it as it was. After them the
 * Session is marked as scanning, the card and filesystem claim are made, and the job is launched
 * with its completion.
 */
#include "app_fs/jobs/scan_start.hpp"

#include <filesystem>
#include <utility>

#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/scan_completion.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/session/snapshot_task_title.hpp"
#include "fsutils/task_log.hpp"
#include "l10n/messages.hpp"

namespace qv {

// Takes over the card of a queued node scan, removing the handoff from the state so it serves
// once, or starts a new card if there is none. Either way, cancelling the card sets the scan's
// flag, and the progress callback copies that flag into the record.
TaskHandle scan_task_card(RenderContext& context, std::string_view path, const ScanCancelFlag& cancel) {
  TaskCancelHandle cancel_action = [cancel] { cancel->store(true, std::memory_order_release); };
  std::optional<TaskHandle> card;
  if (std::optional<NodeScanHandoff> pending = context.state.remove<NodeScanHandoff>()) card = pending->task;
  if (card) {
    card->manager().restart_task(card->id(), std::move(cancel_action));
  } else {
    card = context.state.get_or_create<TaskManager>().start_task("task-scan", absolute_path_label(path),
                                                                 std::move(cancel_action));
  }
  card->update_running([&](TaskRecord& t) {
    t.progress_callback = [cancel](TaskRecord& record) { record.cancelling = cancel->load(std::memory_order_acquire); };
  });
  return *card;
}

namespace {

// One try of start_scan_task; false (nothing changed) while the current
// snapshot cannot be read in time. `seen` is the snapshot the first miss
// met: the request was made for it.
bool try_start_scan_task(RenderContext& context, NodeId node, std::optional<SnapshotHandle>& seen) {
  Session& session = context.session;
  if (session.scan_running()) {
    context.status_error = l10n::tr("common-scan-already-in-progress");
    return true;
  }
  if (context.file_operation_marker != no_file_operation) return true;
  std::optional<uint16_t> source = session.current_source();
  if (!source) {
    context.status_error = l10n::tr("action-no-snapshot-archive");
    return true;
  }
  SnapshotHandle snapshot = session.snapshots->find(*source)->handle;
  if (seen && !seen->same_as(snapshot)) {
    // Another snapshot took its place while this waited: the node id was
    // the old one's.
    std::string line = "Archive scan not started: the snapshot was replaced while it waited";
    if (NodeScanHandoff* handoff = context.state.get<NodeScanHandoff>(); handoff && handoff->task)
      handoff->task->log(line, false);
    else
      emit_task_log(task_log_level::info, std::nullopt, line);
    return true;
  }
  // One read supplies all four values, so they describe the same generation of the snapshot. The
  // read ends before the Session is changed and the job launched.
  std::string archive_path, root;
  uint64_t epoch = 0, node_count = 0;
  {
    InterfaceRead read = attempt_interface_read(snapshot);
    if (read.missed()) {
      // Later misses store the same snapshot again, since a different one has already returned
      // above.
      seen = snapshot;
      return false;
    }
    if (!read) return true;  // poisoned: nothing can be scanned into it
    // Valid ids end one below the count: with 5 nodes, id 4 passes and id 5 is refused.
    if (node >= read->node_count()) {
      context.status_error = l10n::tr("err-scan-target-missing");
      return true;
    }
    archive_path = read->full_path(node);
    root = read->root_path();
    epoch = read->epoch();
    node_count = read->node_count();
  }

  // Each scan gets a new flag, and the pointer also identifies the scan: the completion compares
  // it with the Session's to see whether its own scan is still the one installed.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  context.status_error.reset();
  // Whoever still holds the previous scan's flag is told to stop before the Session lets go of it.
  if (session.scan_cancel && session.scan_cancel != cancel) session.scan_cancel->store(true, std::memory_order_release);
  session.scanning = true;
  session.install_kind = InstallKind::archive_scan;
  session.summary = {};
  session.scan_cancel = cancel;
  session.archive_target = ArchiveScanTarget{node, *source};
  context.node_list_cache->clear();

  std::shared_ptr<ArchiveSecrets> secrets = archive_secrets(context.state);
  TaskHandle task = scan_task_card(context, archive_path, cancel);
  task.attach_snapshot(snapshot, node_count);
  // The claim is registered here, but the waiting happens on the worker, so the frame is not held
  // up. It asks for read access to the snapshot's whole root, not just the archive.
  FilesystemJobGuard guard =
      FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Read, root}}});
  std::optional<std::filesystem::path> folder;
  if (context.portable_snapshot_folder) folder = *context.portable_snapshot_folder;
  // The false leaves take_disk_info off and the true turns auto_save on. The epoch read above lets
  // the completion notice that the snapshot's content was replaced during the scan.
  launch_archive_scan_job(context,
                          ArchiveScanJob{ScanJobBase{std::move(guard), task, snapshot, cancel}, std::move(archive_path),
                                         std::move(secrets), node, false},
                          ScanCompletion{epoch, task, cancel, snapshot, true, std::move(folder)});
  return true;
}

}  // namespace

void start_scan_task(RenderContext& context, NodeId node) {
  // A queued node scan hands its card over for the call; a try put off
  // takes it along and hands it over again on the frame it runs.
  run_or_retry(context, [node, seen = std::optional<SnapshotHandle>(),
                         handoff = std::optional<NodeScanHandoff>()](RenderContext& ctx, bool waited) mutable {
    // Put back before the try because scan_task_card looks for the handoff in the state.
    if (handoff) ctx.state.insert(std::move(*std::exchange(handoff, std::nullopt)));
    if (!try_start_scan_task(ctx, node, seen)) {
      // Taken out again between frames, so that another scan started meanwhile cannot pick up this
      // request's card.
      handoff = ctx.state.remove<NodeScanHandoff>();
      return false;
    }
    // A launched scan has already used up the handoff. One still here after a delayed try means
    // the request was dropped, so its card is ended as failed or it would stay open. After an
    // immediate try the handoff is left in the state.
    if (waited)
      if (std::optional<NodeScanHandoff> left = ctx.state.remove<NodeScanHandoff>(); left && left->task)
        left->task->finish(TaskOutcome::failed);
    return true;
  });
}

}  // namespace qv
