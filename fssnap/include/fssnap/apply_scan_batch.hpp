#pragma once
// Turns one chunk of a folder listing into nodes of the snapshot.
//
// A folder that had no children (in a scan that is not a rescan) gets every
// record appended at once ("full" mode: no name lookups, totals rolled up
// once per chunk). Any other folder is reconciled with its children by name
// ("partial" mode): unchanged and changed entries keep their node ids,
// removed nodes listed again are revived, new entries are appended with
// NEWLY_ADDED, and the children the final chunk did not mention are
// detached, at most kRemovalsPerStep per call.
//
// Runs on the update thread with the snapshot's MutationGate and write lock
// held by the caller; takes no lock itself.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fssnap/pending_folder.hpp"
#include "fssnap/scan_batch.hpp"
#include "fssnap/subfolder_record.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {

class IgnoredPaths;
class ScanTiming;

// Vanished children detached per call; the rest wait for the next lock hold.
inline constexpr size_t kRemovalsPerStep = 16384;

struct ApplyOutcome {
  // Folders to list next (new subfolders, known ones that need a listing,
  // or, for a rejected final chunk, the folder to list again).
  std::vector<SubfolderRecord> subfolders;
  bool applied = false;  // false: the batch was rejected
  bool done = true;      // false: call again with the same batch in a later hold
};

// Applies `batch` to its folder. `pending` is the folder's state across its
// chunks; `ignored` (may be null) the scan's ignored folders. Fails with
// "Missing node for id <id>" when the index names a node outside the table,
// or with the name pool's error when no name id is left; the caller then
// treats the folder as failed. A rejected batch is no error: `applied` is
// false, and a final chunk may ask for a new listing of the folder or of
// its nearest ancestor that can be listed.
Result<ApplyOutcome> apply_scan_batch(bool is_rescan, Snapshot& snapshot, const ScanBatch& batch,
                                      PendingFolder& pending, ScanTiming& timing, const IgnoredPaths* ignored);

// Adds `bytes`, `files` and `newest` to `folder` and every ancestor: sizes
// stop growing from the first expanded archive on (that node included),
// file counts do not; times only rise. With no files and no bytes left to
// add, the walk stops at the first ancestor that is already as new.
void roll_up_entry_totals(Snapshot& snapshot, NodeId folder, uint64_t bytes, uint32_t files, int64_t newest);

}  // namespace qv
