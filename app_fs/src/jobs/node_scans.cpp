/*
 * Starts scans of single nodes in the current snapshot and marks folders as ignored. A queued
 * request names its node by path; start_pending_node_scan, run again and again, looks the path up
 * on another thread, confirms that the snapshot has not changed since, and hands the node id to
 * the request's callback. The request's task card travels to the started scan as a NodeScanHandoff
 * in the context's state, and whoever takes it out of there also takes over finishing the card. A
 * rescan that cannot read the snapshot in time is tried again later instead of blocking the frame.
 */
#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/session/snapshot_edit_lock.hpp"

#include <chrono>
#include <utility>

#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/scan_completion.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fstree/node.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A request whose lookup never started counts as ended, so it can leave the queue as soon as it is
// cancelled.
bool lookup_ended(const NodeScanRequest& request) {
  return !request.lookup || request.lookup->wait_for(0s) == std::future_status::ready;
}

void finish_cancelled(NodeScanRequest& request) { request.task.finish(TaskOutcome::cancelled); }

}  // namespace

void queue_node_scan(RenderContext& context, std::string relative_path, std::string label, NodeScanKind kind,
                     NodeScanCallback callback) {
  if (!context.session.snapshots) return;
  std::optional<SnapshotHandle> current = context.session.current_snapshot();
  if (!current) return;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Cancelling from the card only sets the shared flag; start_pending_node_scan finishes the card
  // when it next sees the flag.
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task(
      "task-scan", std::move(label), [cancel] { cancel->store(true, std::memory_order_release); });
  task.set_status("task-waiting-refresh");
  // The path is kept, not a node id, because the snapshot may change while the request waits. The
  // downgraded handle has to be locked again before use.
  context.state.get_or_create<NodeScanQueue>().requests.push_back(
      NodeScanRequest{std::move(relative_path), current->downgrade(), callback, task, std::move(cancel), std::nullopt, kind});
  context.repaint->request_repaint();
}

void start_pending_node_scan(RenderContext& context, bool close_requested) {
  std::optional<NodeScanQueue> taken = context.state.remove<NodeScanQueue>();
  if (!taken) return;
  std::deque<NodeScanRequest>& queue = taken->requests;
  std::optional<SnapshotHandle> primary;
  if (context.session.snapshots) primary = context.session.current_snapshot();

  // Sweep: requests for another snapshot, or all when closing, are cancelled;
  // a cancelled one leaves once its lookup thread has ended.
  for (auto it = queue.begin(); it != queue.end();) {
    if (!primary || !it->snapshot.refers_to(*primary) || close_requested)
      it->cancel->store(true, std::memory_order_release);
    // Erasing a request earlier would destroy the future of a running std::async call, and that
    // destructor waits for the thread, which would hold up the frame.
    if (it->cancel->load(std::memory_order_acquire) && lookup_ended(*it)) {
      finish_cancelled(*it);
      it = queue.erase(it);
    } else {
      ++it;
    }
  }

  // Only the front request goes forward, and only while nothing else runs. A lookup that ends in a
  // busy time keeps its result in the future until then.
  const bool idle = !context.session.scan_running() && !context.current_task &&
                    context.file_operation_marker == no_file_operation;
  if (idle && !queue.empty() && !close_requested) {
    NodeScanRequest& front = queue.front();
    if (!front.lookup) {
      if (std::optional<SnapshotHandle> snapshot = front.snapshot.lock()) {
        // The thread gets its own path, snapshot handle and share of the cancel flag, so it never
        // touches the request, which may be moved meanwhile.
        front.lookup = std::async(std::launch::async, [path = front.relative_path, snapshot = std::move(*snapshot),
                                                       cancel = front.cancel, kind = front.kind] {
          return resolve_rescan_target(snapshot, path, kind == NodeScanKind::ArchiveScan, cancel.get());
        });
      }
    } else if (lookup_ended(front)) {
      std::optional<RescanTarget> target;
      bool failed = false;
      try {
        // Rethrows whatever the lookup threw; that ends the request as failed instead of leaving
        // this step.
        target = front.lookup->get();
      } catch (...) {
        failed = true;
      }
      // get() can be called once per future. With it gone, a request that stays in the queue
      // starts a new lookup on the next idle step.
      front.lookup.reset();
      const bool cancelled = front.cancel->load(std::memory_order_acquire);
      if (failed || !target) {
        NodeScanRequest request = std::move(front);
        queue.pop_front();
        // Asked before failure is reported, so a lookup that came back empty after a cancel ends
        // as cancelled and logs no missing target.
        if (cancelled) {
          finish_cancelled(request);
        } else {
          request.task.log(truncate_task_text(l10n::tr("err-scan-target-missing")), true);
          request.task.finish(TaskOutcome::failed);
        }
      } else if (cancelled) {
        finish_cancelled(front);
        queue.pop_front();
      } else if (std::optional<SnapshotHandle> snapshot = front.snapshot.lock()) {
        // The node id holds only for the state the lookup saw: found at mutation count 7 with the
        // snapshot now at 8, it is not used. The read is tried without waiting and released before
        // the callback runs.
        bool confirmed = false;
        if (auto read = snapshot->try_read(); read && *read)
          confirmed = (**read)->epoch() == target->epoch && (**read)->mutation_count() == target->mutation_count;
        // Busy or changed since the lookup: looked up again next time.
        if (confirmed) {
          // Taken out of the queue before the callback, so the same request cannot be started
          // twice.
          NodeScanRequest request = std::move(front);
          queue.pop_front();
          run_node_scan_callback(context, request.task, request.callback, target->node);
        }
      }
    }
  }

  if (queue.empty()) return;
  context.state.insert(std::move(*taken));
  // The lookup thread is given no means to ask for a frame, so its end is noticed by polling.
  context.repaint->request_repaint_after(50ms);
}

// The callback must take the NodeScanHandoff out of the state if it starts a scan or puts one off.
// A handoff still there afterwards means nothing took over the card, which would otherwise stay
// open, so it is failed here.
void run_node_scan_callback(RenderContext& context, TaskHandle task, NodeScanCallback callback, NodeId node) {
  task.update_running([](TaskRecord& record) { record.status_key.reset(); });
  context.state.insert(NodeScanHandoff{task});
  callback(context, node);
  if (std::optional<NodeScanHandoff> left = context.state.remove<NodeScanHandoff>(); left && left->task)
    left->task->finish(TaskOutcome::failed);
}

namespace {

// The refusals before the snapshot is read; the current snapshot when none applies.
std::optional<SnapshotHandle> rescan_primary(RenderContext& context) {
  Session& session = context.session;
  if (session.scan_running()) {
    context.status_error = l10n::tr("common-scan-already-in-progress");
    return std::nullopt;
  }
  if (context.file_operation_marker != no_file_operation) {
    context.status_error = l10n::tr("common-command-in-progress");
    return std::nullopt;
  }
  std::optional<SnapshotHandle> primary;
  if (session.snapshots) primary = session.current_snapshot();
  if (!primary) context.status_error = l10n::tr("action-no-snapshot-rescan");
  return primary;
}

// What the rescan needs of the read snapshot; none (with the refusal in
// the status) for an id outside it or a node that is no folder.
struct FolderToRescan {
  // Copies of all that the start needs, so the scan can be set up after the snapshot's read has
  // ended.
  NodeId node;
  std::string folder_path;
  std::string root;
  uint64_t epoch;
  uint64_t node_count;
};
std::optional<FolderToRescan> rescan_folder_of(RenderContext& context, const Snapshot& read, NodeId node) {
  // The range comes first, so flags() is asked only about an id inside the snapshot.
  if (node >= read.node_count()) {
    context.status_error = "Folder missing from snapshot";
    return std::nullopt;
  }
  if (!(read.flags(node) & flag::FOLDER)) {
    context.status_error = l10n::tr("common-only-folders-rescan");
    return std::nullopt;
  }
  return FolderToRescan{node, read.full_path(node), read.root_path(), read.epoch(), read.node_count()};
}

void start_folder_rescan(RenderContext& context, const SnapshotHandle& primary, FolderToRescan target) {
  Session& session = context.session;
  const std::string& root = target.root;
  // One flag shared by the session, the task card, the job and the completion: setting it through
  // any of them is seen by all.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  context.status_error.reset();
  ++context.data_revision;
  if (session.scan_cancel && session.scan_cancel != cancel) session.scan_cancel->store(true, std::memory_order_release);
  session.scanning = true;
  session.install_kind = InstallKind::rescan;
  session.summary = {};
  session.scan_rate.reset();
  session.scan_rate_samples.clear();
  session.last_scan_sample.reset();
  session.scan_cancel = cancel;
  reset_view_caches(context);
  std::shared_ptr<const IgnoredPaths> ignored = ignored_paths_for_root(root, context.ignored_paths_by_root);
  TaskHandle task = scan_task_card(context, target.folder_path, cancel);
  task.attach_snapshot(primary, target.node_count);
  // Read access is registered for the whole root, not just the folder, and the guard moves into
  // the job, so the registration goes with it.
  FilesystemJobGuard guard =
      FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Read, root}}});
  std::optional<std::filesystem::path> snapshot_folder;
  if (context.portable_snapshot_folder) snapshot_folder = *context.portable_snapshot_folder;
  launch_folder_rescan_job(context,
                           FolderRescanJob{ScanJobBase{std::move(guard), task, primary, cancel}, target.node,
                                           std::move(ignored)},
                           ScanCompletion{target.epoch, task, cancel, primary, true, std::move(snapshot_folder)});
}

}  // namespace

void rescan_folder_action(RenderContext& context, NodeId node) {
  // Read with the interface's bounded read; a snapshot a writer holds past
  // it puts the rescan off to a later frame, the card a queued request
  // handed over going along (and failed, as run_node_scan_callback would,
  // when the rescan then starts nothing).
  run_or_retry(context, [node, seen = std::optional<SnapshotHandle>(),
                         handoff = std::optional<NodeScanHandoff>()](RenderContext& ctx, bool waited) mutable {
    // Puts the card back where the first try had it, since a missed read took it along.
    if (handoff) ctx.state.insert(std::move(*std::exchange(handoff, std::nullopt)));
    std::optional<SnapshotHandle> primary = rescan_primary(ctx);
    // The node id belongs to the snapshot seen first; in a replacement the same number may be
    // another folder.
    if (primary && seen && !seen->same_as(*primary)) {
      primary.reset();
      if (NodeScanHandoff* handoff_now = ctx.state.get<NodeScanHandoff>(); handoff_now && handoff_now->task)
        handoff_now->task->log("Rescan not started: the snapshot was replaced while it waited", false);
    }
    if (primary) {
      std::optional<FolderToRescan> target;
      {
        InterfaceRead read = attempt_interface_read(*primary);
        if (read.missed()) {
          seen = *primary;
          // Left in the state, the handoff would make run_node_scan_callback fail the card as soon
          // as this returns, though the rescan is only put off.
          handoff = ctx.state.remove<NodeScanHandoff>();
          return false;
        }
        if (read) target = rescan_folder_of(ctx, *read, node);
      }
      if (target) start_folder_rescan(ctx, *primary, std::move(*target));
    }
    // On the first try run_node_scan_callback still does this itself; on a later one it has long
    // returned.
    if (waited)
      if (std::optional<NodeScanHandoff> left = ctx.state.remove<NodeScanHandoff>(); left && left->task)
        left->task->finish(TaskOutcome::failed);
    return true;
  });
}

// For a caller that already holds a read of the snapshot, so nothing is retried. `read` must
// belong to `handle`, and `handle` must still be the current snapshot, or the node id would mean
// nothing there.
void rescan_folder_action(RenderContext& context, NodeId node, const SnapshotHandle& handle, const Snapshot& read) {
  std::optional<SnapshotHandle> primary = rescan_primary(context);
  if (!primary) return;
  if (!primary->same_as(handle)) {
    context.status_error = l10n::tr("action-no-snapshot-rescan");
    return;
  }
  if (std::optional<FolderToRescan> target = rescan_folder_of(context, read, node))
    start_folder_rescan(context, *primary, std::move(*target));
}

void pending_ignore_step(RenderContext& context) {
  // Taken out at once, so a request that no longer fits is dropped; only a busy edit lock puts it
  // back.
  std::optional<PendingIgnore> pending = std::exchange(context.pending_ignore, std::nullopt);
  if (!pending) return;
  if (context.session.scan_running() || context.file_operation_marker != no_file_operation) return;
  std::optional<SnapshotHandle> current;
  if (context.session.snapshots) current = context.session.current_snapshot();
  if (!current || !pending->snapshot.refers_to(*current)) return;
  auto retry = [&] {
    context.pending_ignore = std::move(pending);
    context.repaint->request_repaint_after(50ms);
  };
  {
    // Checked under the lock, as the snapshot may have changed since the request. An equal epoch
    // ties the folder id to the state it was taken from, and the range is tested before the flags.
    SnapshotEditLock lock = try_lock_for_edit(*current, [&](const Snapshot& s) {
      const NodeId folder = pending->folder;
      return s.epoch() == pending->epoch && folder < s.node_count() && (s.flags(folder) & flag::FOLDER);
    });
    if (lock.state == SnapshotEditLock::State::busy) return retry();
    if (lock.state == SnapshotEditLock::State::dropped) return;  // poisoned, or no longer that folder
    Snapshot& s = lock.snapshot();
    const NodeId folder = pending->folder;
    // Recorded as structural changes, so the views and the auto-save see
    // them; the folder stays, marked as ignored, as the next scan leaves it.
    s.invalidate_classification(s.node(folder).parent, false);
    s.record_structural_mutation();
    s.invalidate_classification(folder, true);
    s.record_structural_mutation();
    s.ignore_folder(folder);
  }
  // Reached only after the edit went through and its lock was released; every refusal above leaves
  // the views as they are.
  ++context.data_revision;
  context.node_list_cache->clear();
  context.rows_dirty = true;
  context.repaint->request_repaint();
}

}  // namespace qv
