#pragma once
// The archive update thread: the consumer side of an archive scan. It
// first records what the archive node's subtree already holds, so that a
// repeated scan reuses member nodes (folders by path, files by raw name and
// occurrence) instead of appending new ones; then it turns every batch of
// the archive worker into folder and file nodes below the archive node,
// in holds of the MutationGate and the write lock as a folder scan's
// update thread does. What no member confirmed is returned as the stale
// set, for the scan job to remove.

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "fssnap/archive_batch.hpp"
#include "fssnap/archive_folder_key.hpp"
#include "fssnap/scan_pipeline.hpp"
#include "fstree/id_map.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/bounded_channel.hpp"
#include "fsutils/error.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

class ScanTiming;

// A member file across scans: its stored name and occurrence. Lookups
// take a MemberKeyView and copy no name.
struct MemberKey {
  std::string raw_name;
  uint64_t occurrence = 0;
};
struct MemberKeyView {
  std::string_view raw_name;
  uint64_t occurrence = 0;
};
struct MemberKeyHash {
  using is_transparent = void;
  size_t operator()(MemberKeyView k) const {
    return absl::Hash<std::pair<std::string_view, uint64_t>>{}({k.raw_name, k.occurrence});
  }
  size_t operator()(const MemberKey& k) const { return (*this)(MemberKeyView{k.raw_name, k.occurrence}); }
};
struct MemberKeyEq {
  using is_transparent = void;
  static MemberKeyView view(const MemberKey& k) { return {k.raw_name, k.occurrence}; }
  static MemberKeyView view(MemberKeyView k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const MemberKeyView x = view(a), y = view(b);
    return x.occurrence == y.occurrence && x.raw_name == y.raw_name;
  }
};

// Where the application of the batch at the front stands between holds of
// the write lock: a member path of any length is applied in pieces.
struct ArchiveApplyCursor {
  size_t member = 0;       // the next member record of the batch
  size_t component = 0;    // the next component of that member
  NodeId parent = kNoNode;  // where that component goes; kNoNode: the member has not started
  bool inherited = false;  // the hidden bit passed down to it
};

// What the archive node's subtree held before the scan; built once, under
// a read lock, before the first batch.
struct ArchiveUpdateContext {
  // The member folders below the archive node, each under (its parent
  // node, its name) -> (folder, hidden: the folder carries HIDDEN_NAME or
  // HIDDEN_INHERITED). A member path is found one component at a time from
  // the archive node; failed nodes of refused entries are left out.
  ArchiveFolderMap<std::pair<NodeId, bool>> folders;
  // (raw name, occurrence) -> file node bound to this archive.
  absl::flat_hash_map<MemberKey, NodeId, MemberKeyHash, MemberKeyEq> members;
  // Every live node below the archive node not confirmed yet.
  IdSet stale;
  ArchiveApplyCursor cursor;
  // Files kept beside a folder of their own name, under a name of their
  // own; made unique among their siblings once every member is in.
  std::vector<NodeId> beside_files;

  static ArchiveUpdateContext build(const Snapshot& snapshot, NodeId archive);
};

// The pipeline configuration of archive scans: label "[archive_scan]",
// 200 batches per cycle, 100 ms receive deadline, 100 ms lock warning.
ScanPipelineConfig archive_pipeline_config();

// Applies one batch under the write lock the caller holds. Fails only when
// the name pool has no name id left.
Status apply_archive_batch(Snapshot& snapshot, NodeId archive, const ArchiveBatch& batch,
                           ArchiveUpdateContext& context);
// Applies the batch from context.cursor on until it is done (true; the
// cursor is reset for the next batch) or `deadline` has passed (false; the
// cursor says where to go on). Totals and folder counts are settled on
// either return, so readers between two holds see a consistent tree. A
// member of n components costs O(n) plus one walk up from the archive node.
Result<bool> apply_archive_batch_until(Snapshot& snapshot, NodeId archive, const ArchiveBatch& batch,
                                       ArchiveUpdateContext& context, std::chrono::steady_clock::time_point deadline);

// The receive-and-apply loop: gathers up to max_batches_per_cycle batches
// (waiting at most receive_deadline for the first), applies them in holds
// that end once kApplyHoldBudget has passed (within a batch if need be),
// and writes the
// lock warning for holds of lock_warning_threshold or more. Ends when the
// worker has closed the channel and every batch is applied; the cancel flag
// is not consulted. Errors: the poisoning errors of the gate and the lock.
Status run_archive_pipeline(const SnapshotHandle& handle, Receiver<ArchiveBatch>& batches, ScanTiming& timing,
                            const ScanPipelineConfig& config, NodeId archive, ArchiveUpdateContext& context);

struct ArchiveUpdateThreadContext {
  Receiver<ArchiveBatch> batches;
  SnapshotHandle handle;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<ScanTiming> timing;
  NodeId archive = 0;
  TaskLogSinkPtr log_sink;  // of the thread that started the scan
};

// Body of the update thread: installs the log sink, builds the context,
// runs the pipeline and returns the stale set (or the pipeline's error).
// Gives up its receiver and its snapshot handle before returning.
Result<IdSet> run_archive_update_thread(ArchiveUpdateThreadContext context);

}  // namespace qv
