/*
 * Applies renames, pastes, removals and root path changes to loaded snapshots. Each edit carries
 * the epoch of the snapshot it was made for, so it can be told apart from a reloaded one. Renames
 * and pastes travel as jobs: a worker prepares the name index, then its completion calls
 * apply_snapshot_edit_job. Removals and root path changes try the lock directly through
 * try_edit_primary_snapshot. What meets a busy lock goes back into DeveloperState, and
 * developer_edit_hook tries it again on a later frame.
 */
#include "app_fs/session/developer_edits.hpp"

#include <chrono>
#include <utility>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/session/snapshot_edit_lock.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/transferable_subtree.hpp"
#include "fsutils/path_key.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
constexpr auto retry_delay = 50ms;

// A structural change of a node: its classification results dropped, the
// change recorded and marked structural, so holders of older stamps see it.
void record_structural_change(Snapshot& s, NodeId node, bool whole_subtree) {
  s.invalidate_classification(node, whole_subtree);
  s.record_structural_mutation();
}

bool file_operation_running(const RenderContext& app) { return app.file_operation_marker != no_file_operation; }

// The views follow an applied edit.
void after_edit(RenderContext& app) {
  ++app.data_revision;
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

const SnapshotCollection::Entry* loaded_entry(const RenderContext& app, uint16_t slot) {
  if (!app.has_snapshot()) return nullptr;
  return app.session.snapshots->find(slot);
}

// The job joins retry_jobs, which developer_edit_hook empties on its next run; the repaint request
// makes sure a frame comes.
void keep_for_retry(RenderContext& app, SnapshotEditJob job) {
  app.state.get_or_create<DeveloperState>().retry_jobs.push_back(std::move(job));
  app.repaint->request_repaint_after(retry_delay);
}

}  // namespace

bool apply_rename(Snapshot& s, const RenameEdit& edit) {
  if (edit.node >= s.node_count()) return false;
  // A refused name (one no path can hold) changes nothing at all.
  if (!s.set_node_name(edit.node, edit.name)) return false;
  // Recorded only after the name was accepted. The parent is invalidated alone, the renamed node
  // together with its whole subtree.
  record_structural_change(s, s.node(edit.node).parent, false);
  record_structural_change(s, edit.node, true);
  return true;
}

bool apply_root_path(Snapshot& s, std::string_view path) {
  // An equal path counts as no change and leaves the snapshot untouched.
  if (same_path(s.root_path(), path)) return false;
  return static_cast<bool>(s.set_root_path(path));
}

bool apply_paste(Snapshot& s, const PasteEdit& edit) {
  if (edit.target_folder >= s.node_count()) return false;
  // Stays empty when the paste is refused or the nodes have neither of the two forms below; then
  // no change is recorded.
  std::optional<NodeId> pasted;
  if (std::holds_alternative<TransferableSubtree::SamePool>(edit.nodes.form))
    pasted = s.paste_nodes_same_snapshot(edit.target_folder, edit.nodes);
  else if (const auto* named = std::get_if<TransferableSubtree::WithNames>(&edit.nodes.form))
    pasted = s.paste_nodes(edit.target_folder, named->nodes);
  if (!pasted) return false;
  record_structural_change(s, edit.target_folder, false);
  return true;
}

std::optional<uint16_t> primary_slot(const RenderContext& app) { return app.session.current_source(); }

// Ties a later edit to this very snapshot and epoch. It gives nullopt when no snapshot is current
// or it cannot be read right now.
std::optional<PrimaryTarget> primary_target(RenderContext& app) {
  const std::optional<SnapshotHandle> handle = app.session.current_snapshot();
  if (!handle) return std::nullopt;
  InterfaceRead read = attempt_interface_read(*handle);
  if (!read) return std::nullopt;
  return PrimaryTarget{handle->downgrade(), read->epoch()};
}

// Runs `edit` under the write lock if the target is still the current snapshot. Only busy is worth
// another try; not_applicable means that the edit should be forgotten.
EditOutcome try_edit_primary_snapshot(RenderContext& app, const PrimaryTarget& target,
                                      const std::function<void(Snapshot&)>& edit) {
  if (app.session.scan_running() || file_operation_running(app)) return EditOutcome::not_applicable;
  const std::optional<SnapshotHandle> handle = app.session.current_snapshot();
  if (!handle || !target.snapshot.refers_to(*handle)) return EditOutcome::not_applicable;
  {
    SnapshotEditLock lock =
        try_lock_for_edit(*handle, [&](const Snapshot& s) { return s.epoch() == target.epoch; });
    if (lock.state == SnapshotEditLock::State::busy) return EditOutcome::busy;
    if (lock.state == SnapshotEditLock::State::dropped) return EditOutcome::not_applicable;
    edit(lock.snapshot());
    // Refreshed under the same lock, so readers do not see the edit with old error marks.
    lock.snapshot().refresh_error_marks();
  }
  // The block above has ended, so the lock object is gone before the views are refreshed.
  after_edit(app);
  return EditOutcome::applied;
}

void apply_snapshot_edit_job(RenderContext& app, SnapshotEditJob job) {
  const SnapshotCollection::Entry* entry = loaded_entry(app, job.slot);
  // The slot may hold another snapshot by now; the job is then dropped silently.
  if (entry == nullptr || !entry->handle.same_as(job.snapshot)) return;
  // A running file operation drops the job; only a busy lock keeps it for a retry.
  if (file_operation_running(app)) return;
  // A scan blocks edits to the primary slot only, so snapshots in other slots can still be edited.
  if (app.session.scan_running() && primary_slot(app) == job.slot) return;
  bool changed = false;
  {
    SnapshotEditLock lock = try_lock_for_edit(job.snapshot);
    if (lock.state == SnapshotEditLock::State::dropped) return;  // a poisoned lock drops the edit
    if (lock.state == SnapshotEditLock::State::busy) return keep_for_retry(app, std::move(job));
    Snapshot& s = lock.snapshot();
    // Another epoch: the snapshot was reloaded since; the edit is not run.
    if (s.epoch() == job.epoch)
      changed = std::visit(
          [&](const auto& edit) {
            if constexpr (std::is_same_v<std::decay_t<decltype(edit)>, RenameEdit>)
              return apply_rename(s, edit);
            else
              return apply_paste(s, edit);
          },
          job.edit);
    s.refresh_error_marks();
  }
  after_edit(app);
  // An edit that was refused or belonged to another epoch does not mark the rows dirty.
  if (changed) app.rows_dirty = true;
}

std::optional<SnapshotEditJob> make_snapshot_edit_job(RenderContext& app, uint16_t slot,
                                                      std::variant<RenameEdit, PasteEdit> edit) {
  const SnapshotCollection::Entry* entry = loaded_entry(app, slot);
  if (entry == nullptr) return std::nullopt;
  InterfaceRead read = attempt_interface_read(entry->handle);
  if (!read) return std::nullopt;
  // The epoch is read now and compared when the job is applied, which reveals a reload in between.
  return SnapshotEditJob{entry->handle, std::move(edit), read->epoch(), slot};
}

void start_snapshot_edit_job(RenderContext& app, SnapshotEditJob job) {
  JobQueue& queue = app.state.get_or_create<JobQueue>();
  // The worker and the completion both need the job, so they share one object; the completion, as
  // its last user, moves it out.
  auto shared = std::make_shared<SnapshotEditJob>(std::move(job));
  // No job name: a later edit never makes an earlier one stale.
  spawn_completion_worker<bool>(
      queue, std::nullopt, 0, app.repaint,
      [shared]() {
        // The name index is built here, under the read lock only, so that
        // the interface thread's write step stays short.
        if (auto read = shared->snapshot.read()) (void)(*read)->name_nodes();
        // The value carries nothing; the completion ignores its result argument.
        return true;
      },
      [shared](RenderContext& context, bool is_current, WorkerResult<bool>) {
        if (is_current) apply_snapshot_edit_job(context, std::move(*shared));
      });
}

void developer_edit_hook(RenderContext& app) {
  DeveloperState& state = app.state.get_or_create<DeveloperState>();
  // All requests are taken out of the state first. Whatever is put back below therefore waits for
  // the next run and is not handled twice in this one.
  std::optional<PendingPaste> paste = std::exchange(state.pending_paste, std::nullopt);
  std::optional<RemoveRequest> remove = std::exchange(state.remove_request, std::nullopt);
  std::optional<RootPathRequest> root_path = std::exchange(state.requested_root_path, std::nullopt);
  std::vector<SnapshotEditJob> retries = std::exchange(state.retry_jobs, {});
  // Older edits go before new ones. A job that is still busy is added to the emptied state list,
  // not to the vector being walked here.
  for (SnapshotEditJob& job : retries) apply_snapshot_edit_job(app, std::move(job));

  if (paste) {
    const uint16_t slot = paste->target_slot;
    if (const SnapshotCollection::Entry* entry = loaded_entry(app, slot)) {
      InterfaceRead read = attempt_interface_read(entry->handle);
      if (read.missed()) {
        // The target snapshot is busy: the paste waits for a later frame,
        // unless a newer one was recorded meanwhile.
        if (!state.pending_paste) state.pending_paste = std::move(paste);
        app.repaint->request_repaint_after(retry_delay);
      } else if (read) {
        const uint64_t epoch = read->epoch();
        // Only the epoch was needed, so the read guard is released before the job is handed over.
        read.guard.reset();
        start_snapshot_edit_job(
            app, SnapshotEditJob{entry->handle, PasteEdit{std::move(paste->nodes), paste->target_folder}, epoch, slot});
      }
    }
  }
  if (remove) {
    const NodeId node = remove->node;
    switch (try_edit_primary_snapshot(app, remove->target, [node](Snapshot& s) {
      // The id is checked under the lock; one past the end removes nothing, yet the outcome is
      // still applied.
      if (node < s.node_count()) s.remove_node(node);
    })) {
      case EditOutcome::applied: app.rows_dirty = true; break;
      case EditOutcome::busy:
        // A removal recorded in the meantime takes precedence over this one.
        if (!state.remove_request) state.remove_request = std::move(remove);
        app.repaint->request_repaint_after(retry_delay);
        break;
      case EditOutcome::not_applicable: break;
    }
  }
  if (root_path) {
    // The reference into root_path remains usable, because root_path is moved from only after the
    // edit attempt has returned.
    const std::string& path = root_path->path;
    if (try_edit_primary_snapshot(app, root_path->target, [&path](Snapshot& s) { apply_root_path(s, path); }) ==
        EditOutcome::busy) {
      // A newer request replaces this one.
      if (!state.requested_root_path) state.requested_root_path = std::move(root_path);
      app.repaint->request_repaint_after(retry_delay);
    }
  }
}

}  // namespace qv
