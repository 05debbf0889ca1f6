#pragma once
// EditedSnapshots (a StateMap resource): the open snapshots changed since
// they were last saved, as the auto-save and the close prompt see them.
// Completions of content hashing, classification and file operations add
// entries; the auto-save takes them away once saved.
//
// Interface thread only. Entries are found by the identity of the shared
// snapshot, never by content or path; the search is linear (a handful of
// open snapshots).

#include <optional>
#include <vector>

#include "app_fs/task_record.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

struct EditedSnapshot {
  std::optional<MonotonicTime> changed_at;  // first change since the entry was made
  SnapshotHandle snapshot;
  bool hashed = false;  // content hashing changed the snapshot since then
};

struct EditedSnapshots {
  std::vector<EditedSnapshot> entries;  // insertion order, one per snapshot

  // The snapshot's entry; a new one (no change time, not hashed) is
  // appended when there is none. The reference lasts until the next change
  // of `entries`.
  EditedSnapshot& entry_for(const SnapshotHandle& snapshot);
  // Sets the entry's change time unless it has one (the delay runs from
  // the first change after the last save).
  void mark_changed(const SnapshotHandle& snapshot, MonotonicTime now);
  // Sets the entry's hashed flag; its change time is left alone.
  void mark_hashed(const SnapshotHandle& snapshot);
  // The entry of the snapshot, if any; appends nothing.
  const EditedSnapshot* find(const SnapshotHandle& snapshot) const;
};

}  // namespace qv
