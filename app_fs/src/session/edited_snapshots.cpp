/*
 * Tracks which snapshots were changed or hashed and which are being saved, comparing handles with
 * same_as. Entries appear on first use through entry_for, so a snapshot gets one entry however
 * often it is marked.
 */
#include "app_fs/session/edited_snapshots.hpp"

namespace qv {

// Waits for running saves, so that no save thread outlives this object.
EditedSnapshots::~EditedSnapshots() {
  for (SaveInFlight& save : saves_in_flight)
    if (save.thread.joinable()) save.thread.join();
}

EditedSnapshot& EditedSnapshots::entry_for(const SnapshotHandle& snapshot) {
  for (EditedSnapshot& entry : entries)
    if (entry.snapshot.same_as(snapshot)) return entry;
  entries.push_back({std::nullopt, snapshot, false});
  return entries.back();
}

void EditedSnapshots::mark_changed(const SnapshotHandle& snapshot, MonotonicTime now) {
  EditedSnapshot& entry = entry_for(snapshot);
  // Keeps the time of the first change; later changes do not move it.
  if (!entry.changed_at) entry.changed_at = now;
}

void EditedSnapshots::mark_hashed(const SnapshotHandle& snapshot) { entry_for(snapshot).hashed = true; }

const EditedSnapshot* EditedSnapshots::find(const SnapshotHandle& snapshot) const {
  for (const EditedSnapshot& entry : entries)
    if (entry.snapshot.same_as(snapshot)) return &entry;
  return nullptr;
}

bool EditedSnapshots::in_scope(const SnapshotHandle& snapshot) const {
  // No close selection puts every snapshot in scope, while an empty one puts none.
  if (!close_selection) return true;
  for (const SnapshotHandle& h : *close_selection)
    if (h.same_as(snapshot)) return true;
  return false;
}

bool EditedSnapshots::save_in_flight(const SnapshotHandle& snapshot) const {
  for (const SaveInFlight& save : saves_in_flight)
    if (save.snapshot.same_as(snapshot)) return true;
  return false;
}

}  // namespace qv
