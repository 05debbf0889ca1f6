#pragma once
// The open snapshots as the file-operation jobs update them.

#include <vector>

#include "app_fs/file_operations/file_operation_progress.hpp"
#include "fssnap/snapshot_update_target.hpp"
#include "fsutils/changed_path.hpp"

namespace qv {

// One target per open snapshot, by slot, its root in both path forms.
SnapshotUpdateTargets snapshot_update_targets(const OpenSnapshots& open);

// Per target, in slot order: the path keys of the changed paths that meet
// its root, relative to the root (the empty path for one that contains the
// root); an empty set for a target none meets.
std::vector<TouchedPathKeys> touched_path_keys(const SnapshotUpdateTargets& targets,
                                               const std::vector<ChangedPath>& changed);

}  // namespace qv
