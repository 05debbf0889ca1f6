#pragma once
// ChildIndexCache: the per-folder child indexes (child_name_index.hpp) that
// one file-operation job keeps for one open snapshot while it applies its
// finished items, with the folders whose derived state (behaviour flags)
// must be recomputed after its changes.
//
// The cache is not kept in the snapshot and not shared: it belongs to the
// thread of its job. Its indexes reflect the snapshot at its stamp; before
// each update the owner replays the change history since the stamp
// (revalidate) and, when done, sets the stamp to the snapshot's current one.
// Changes the owner makes itself keep the indexes current through
// ChildNameIndex::insert and remove.
//
// Locks: the owner holds the snapshot's MutationGate around every update.
// Calls that take the snapshot itself run under a lock the caller holds;
// the others take the handle's locks themselves and say so. A poisoned
// snapshot lock stops the program: an update cannot continue on a tree that
// a failed writer left half-changed.

#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "fstree/child_name_index.hpp"
#include "fstree/id_map.hpp"
#include "fstree/mutation_stamp.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

// Most nodes one write-lock slice of a subtree removal marks.
inline constexpr size_t kRemovalSliceNodes = 256;
// Longest a write-lock slice of a removal or an insertion lasts.
inline constexpr std::chrono::nanoseconds kUpdateSliceBudget{4'000'000};

// The snapshot's read or write lock for a step of an update. A poisoned
// lock stops the program (see above): callers check for poisoning when an
// update begins, so only a writer failing meanwhile gets here.
SnapshotHandle::ReadGuard read_for_update(const SnapshotHandle& handle);
SnapshotHandle::WriteGuard write_for_update(const SnapshotHandle& handle);

class ChildIndexCache {
 public:
  // Reads the snapshot's stamp under a short read lock; no indexes yet.
  explicit ChildIndexCache(SnapshotHandle handle);

  const SnapshotHandle& handle() const { return handle_; }
  MutationStamp stamp() const { return stamp_; }
  void set_stamp(MutationStamp stamp) { stamp_ = stamp; }

  // The folder's index, built from its children that are not removed (in
  // list order, so a later child of the same name wins) when not cached;
  // building takes the handle's read lock.
  ChildNameIndex& index_for(NodeId folder);
  // The same for a caller that already holds a lock of the snapshot.
  ChildNameIndex& index_for(const Snapshot& snapshot, NodeId folder);
  // The cached index, or null.
  ChildNameIndex* cached(NodeId folder);
  void drop(NodeId folder) { indexes_.erase(folder); }
  size_t cached_count() const { return indexes_.size(); }

  // Brings the indexes up to date with the change history (read access):
  // all are dropped when the epoch changed or the history no longer reaches
  // back to the stamp; otherwise each entry since the stamp drops the index
  // of its node, and a whole-subtree entry also those of cached folders
  // below it.
  void revalidate(const Snapshot& snapshot);

  // An entry named `entry_name` was added to or removed from `folder`:
  // notes the nodes whose derived state the classification rules tie to
  // that name (the ancestor the rule names, or for a rule on the entry
  // itself every child of that name, ASCII letters in any case). Read access.
  void note_rule_targets(const Snapshot& snapshot, NodeId folder, std::string_view entry_name);
  const IdSet& pending() const { return pending_; }

  // Removes the node and its subtree as a file-operation update does: its
  // totals leave its ancestors at once, then the subtree is marked removed
  // in write-lock slices of at most kRemovalSliceNodes nodes or
  // kUpdateSliceBudget, and the pending folders are finished. Sets
  // `changed` when anything changed. A node that is unknown, already
  // removed or the root changes nothing. Takes the handle's write lock
  // itself.
  void remove_subtree(NodeId node, bool& changed);

  // Recomputes the derived state of every pending folder, one write-lock
  // hold each, and empties the set. Sets `changed` when there was one.
  void finish_pending(bool& changed);

 private:
  SnapshotHandle handle_;
  absl::flat_hash_map<NodeId, ChildNameIndex> indexes_;
  IdSet pending_;
  MutationStamp stamp_;
};

}  // namespace qv
