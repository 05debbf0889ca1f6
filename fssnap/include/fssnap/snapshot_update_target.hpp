#pragma once
// SnapshotUpdateTarget: one open snapshot as a file-operation job sees it,
// and SnapshotUpdateReport, what the job's snapshot updates leave behind
// (see snapshot_updates.hpp).
//
// Both belong to one job and are used on its worker thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fstree/child_index_cache.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/changed_path.hpp"

namespace qv {

struct SnapshotUpdateTarget {
  // The snapshot's root path in the same two forms as a changed path: as
  // the job names it, and through its parent folder's canonical location.
  ChangedPath root_forms;
  SnapshotHandle handle;
  // Made from the handle on the first update that concerns this snapshot,
  // then kept for the job's whole run.
  std::optional<ChildIndexCache> cache;
};

// By the slot of the open snapshot (the source index of NodeKey); updates
// visit them in ascending slot order.
using SnapshotUpdateTargets = std::map<uint16_t, SnapshotUpdateTarget>;

struct SnapshotUpdateReport {
  // "Could not refresh completed copy …" lines, in the order they arose.
  std::vector<std::string> messages;
  // Every snapshot an update changed during the job, by slot.
  std::map<uint16_t, SnapshotHandle> changed;
};

}  // namespace qv
