#pragma once
// Folder scans: a folder on disk becomes (or refreshes) a subtree of an open
// snapshot.
//
// run_scan marks the requested folders in the snapshot, then runs one
// initial-work thread, up to 16 listing workers (one per available
// processor) and one update thread, which alone writes to the snapshot
// while the scan runs (see ScanPipeline). When all have ended it reports
// the slowest listings, finalises the snapshot (see finalise_scan) and
// writes the timing report. Every thread logs to the task log of the thread
// that called run_scan.
//
// Blocking: these calls return when the scan has ended. They take the
// snapshot's MutationGate and write lock only for short holds, so views and
// searches keep reading while a scan runs. When they return, no reference
// to the handle taken by the scan is left.

#include <atomic>
#include <memory>
#include <string>

#include "fssnap/scan_pipeline.hpp"
#include "fssnap/scan_request.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

class IgnoredPaths;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Scans the folder at `root_path` (the root of the handle's snapshot) and
// records its volume and the well-known locations first. Errors: "Failed to
// read root directory" (with the system's error as cause; the snapshot is
// untouched), "Directory reconciliation cancelled" when `cancel` was set,
// the poisoning errors of the gate or the lock, "Snapshot replaced during
// scan", and the thread failure texts ("Update thread panicked" …). A null
// `cancel` means the scan cannot be cancelled.
Status scan_path(std::string root_path, SnapshotHandle handle, CancelFlag cancel,
                 std::shared_ptr<const IgnoredPaths> ignored);

// Rescans one folder of the open snapshot, reconciling it with what it
// holds: surviving nodes keep their ids, new ones carry NEWLY_ADDED,
// vanished ones are removed. A folder recorded as skipped rescans its parent
// instead (without asking for a complete listing of it). Fails like
// scan_path, and with "Invalid node id <id>", "Node id <id> is not a
// folder" or, for a folder no path reaches (a name on its way was replaced
// for display), Snapshot::disk_path's error before anything starts.
Status rescan_node(NodeId node, SnapshotHandle handle, CancelFlag cancel, std::shared_ptr<const IgnoredPaths> ignored);

// The driver both entry points use. `handle` and `cancel` are given up to
// the scan. Errors as above; an explicit empty scope list, or a scope that
// is not a folder of the snapshot, is refused before anything changes.
Result<UpdateOutcome> run_scan(ScanRequest request, SnapshotHandle handle, CancelFlag cancel);

}  // namespace qv
