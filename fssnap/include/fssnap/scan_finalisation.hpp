#pragma once
// The last step of a folder scan, after all its threads have ended: settles
// the coverage bits of the scanned folders, restores derived state and the
// name order of children lists, recomputes the totals of every folder the
// update thread touched and of their ancestors, installs a larger name
// index still being built (waiting for its builder), and closes the
// scanning state. Runs in one hold of the MutationGate and the write lock; readers
// wait for all of it.

#include <cstdint>
#include <utility>
#include <vector>

#include "fssnap/scan_request.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

class ScanTiming;

struct ScanFinalisation {
  std::vector<ScanScope> scopes;
  uint64_t epoch = 0;      // of the snapshot when the scan started
  bool is_rescan = false;  // a rescan sorts only the lists that changed
  bool failed = false;     // the scan's result so far is an error
  // From the update thread: coverage (empty after a failure) and the
  // folders it touched (always).
  std::vector<std::pair<NodeId, uint8_t>> coverage;
  std::vector<NodeId> touched;
};

// Finalises the snapshot. An error replaces the scan's result: the gate's
// or the lock's poisoning error (nothing changed), or "Snapshot replaced
// during scan" when the snapshot's content was replaced meanwhile (only its
// new root is marked pending). Opens the timing phase "finalize_locked".
// First gives the heap's free memory back to the system (malloc_trim):
// call it once the scan's threads have ended.
Status finalise_scan(const SnapshotHandle& handle, const ScanFinalisation& input, ScanTiming& timing);

// Folders of `touched` and all their ancestors, deepest first (ties by
// larger id first): the order in which recomputing each folder from its
// children sees every child folder already settled.
std::vector<NodeId> roll_up_order(const Snapshot& snapshot, const std::vector<NodeId>& touched);

}  // namespace qv
