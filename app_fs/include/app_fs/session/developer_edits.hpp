#pragma once
// Developer edits of loaded snapshots in memory: what the developer
// commands and windows record (DeveloperState), and how the edits are
// carried out without the interface ever waiting for a lock.
//
// Rename and paste first pass through a worker that builds the snapshot's
// name index under a read lock, the only lock it takes (the one step whose
// cost grows with the snapshot), then are applied on the interface thread. Remove and a new
// root path are applied from the per-frame hook. Every lock is tried without
// waiting; a busy edit is kept and tried again on a later frame (a repaint
// 50 ms later). An edit made for a snapshot that was closed, replaced or
// reloaded since (another handle in its slot, another epoch) is dropped.
//
// Interface thread only, but for the worker's read-locked index build.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_fs/render_context.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fstree/transferable_subtree.hpp"

namespace qv {

// A copied subtree waiting to be pasted below a folder.
struct PendingPaste {
  TransferableSubtree nodes;  // a same-snapshot set (same pool) or a transferable one
  uint16_t target_slot = 0;
  NodeId target_folder = 0;
};

// The primary snapshot a request was made for, and its epoch then: the
// request applies only while that snapshot is still the primary one with
// the same epoch (else a retried request would edit whichever snapshot
// became primary meanwhile).
struct PrimaryTarget {
  WeakSnapshotHandle snapshot;
  uint64_t epoch = 0;
};
struct RemoveRequest {
  PrimaryTarget target;
  NodeId node = 0;
};
struct RootPathRequest {
  PrimaryTarget target;
  std::string path;
};

struct RenameEdit {
  std::string name;  // exactly as typed
  NodeId node = 0;
};
struct PasteEdit {
  TransferableSubtree nodes;
  NodeId target_folder = 0;
};

struct SnapshotEditJob {
  SnapshotHandle snapshot;
  std::variant<RenameEdit, PasteEdit> edit;
  uint64_t epoch = 0;  // read under a read lock when the job was made
  uint16_t slot = 0;
};

// The developer tools' state (a StateMap resource).
struct DeveloperState {
  std::optional<PendingPaste> pending_paste;
  std::string rename_text;
  std::string root_path_text;
  std::vector<SnapshotEditJob> retry_jobs;
  std::optional<RootPathRequest> requested_root_path;
  std::optional<RemoveRequest> remove_request;
  std::optional<NodeKey> rename_target;  // the rename window is open while set
  // OK or Apply was pressed in the rename or properties window and waits
  // for the snapshot's read: tried again every frame, the window open.
  bool rename_confirmed = false;
  bool root_path_confirmed = false;
  std::optional<NodeKey> copied_node;    // kept until the next copy
  bool properties_open = false;
};

// The edit bodies, run on the write-locked snapshot; each answers whether
// it changed anything. A refused name changes nothing (no history record).
bool apply_rename(Snapshot& snapshot, const RenameEdit& edit);
bool apply_paste(Snapshot& snapshot, const PasteEdit& edit);
// The new root path; the same path (equal bytes or components) changes
// nothing.
bool apply_root_path(Snapshot& snapshot, std::string_view path);

enum class EditOutcome : uint8_t { not_applicable = 0, busy = 1, applied = 2 };

// The current primary snapshot and its epoch, read with the interface's
// bounded read; none without a primary snapshot or when the lock was not
// had (the caller keeps its request for a later frame).
std::optional<PrimaryTarget> primary_target(RenderContext& app);

// Applies `edit` to the primary snapshot now when it is the target's
// snapshot with the target's epoch, no scan and no file operation runs,
// and its locks are free (busy when one is held; not applicable, and to
// be dropped, otherwise). Afterwards the views are told to refresh.
EditOutcome try_edit_primary_snapshot(RenderContext& app, const PrimaryTarget& target,
                                      const std::function<void(Snapshot&)>& edit);

// Applies the job now, drops it, or keeps it in retry_jobs (busy).
void apply_snapshot_edit_job(RenderContext& app, SnapshotEditJob job);

// Hands the job to a worker that builds the name index, then applies it on
// the interface thread from its completion.
void start_snapshot_edit_job(RenderContext& app, SnapshotEditJob job);

// A job for the snapshot in `slot`, its epoch read with the interface's
// bounded read; none when the slot is not loaded or the lock was not had
// (the caller keeps its request for a later frame).
std::optional<SnapshotEditJob> make_snapshot_edit_job(RenderContext& app, uint16_t slot,
                                                      std::variant<RenameEdit, PasteEdit> edit);

// The per-frame hook: retries busy jobs, starts a recorded paste, applies
// the remove request and the root-path request (a busy one, the paste
// whose target could not be read in time among them, is kept unless a
// newer one was recorded meanwhile).
void developer_edit_hook(RenderContext& app);

// The primary snapshot's slot and handle, when one is loaded.
std::optional<uint16_t> primary_slot(const RenderContext& app);

}  // namespace qv
