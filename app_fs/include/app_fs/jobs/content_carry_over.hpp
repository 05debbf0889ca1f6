#pragma once
// After a folder scan that replaced the snapshot of the same root: the
// content evidence of the previous snapshot (observations, hashing rules
// and source bindings of files) moves to the new snapshot's nodes of the
// same relative path and kind. Evidence that still describes the file on
// disk is kept as it was; evidence of a file changed since is kept but
// marked stale. Runs on the scan's worker thread after the scan.
//
// Files are inspected without any snapshot lock. The new snapshot's
// change stamp is noted before and checked again under its mutation gate
// and write lock: when anything changed it meanwhile (or `cancel` is set),
// nothing at all is written. A path that names two nodes, a node whose
// kind changed, a renamed or vanished file, or another root: nothing is
// carried for it. Nothing is reported to the task.
//
// Memory: proportional to the evidence carried (a trie of its paths),
// not to the size of the snapshots.

#include <atomic>
#include <memory>

#include "fstree/snapshot_handle.hpp"

namespace qv {

void carry_over_content_evidence(const SnapshotHandle& previous, const SnapshotHandle& fresh,
                                 const std::shared_ptr<std::atomic<bool>>& cancel);

}  // namespace qv
