#pragma once
// Archive scans: the members of one archive file become a subtree of its
// node in an open snapshot. Member folders (listed or implied by member
// paths) and files appear with their sizes, compressed sizes and times,
// each file bound to its archive entry so that content reads find it. The
// archive node becomes an expanded archive (FOLDER and EXPANDED_ARCHIVE):
// a folder for counts and views whose own size stays the archive file's;
// member sizes stop at it, member counts and times reach the ancestors.
// Scanning the same node again refreshes the subtree in place: members
// found again keep their ids, members that are gone are removed.
//
// run_archive_scan blocks its calling (job) thread while an archive worker
// reads the members and an archive update thread applies them (see
// archive_worker.hpp and archive_update.hpp); both log to the calling
// thread's task log.

#include <atomic>
#include <memory>
#include <string>

#include "fssnap/content/archive_secrets.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Scans the archive at `archive_path` into the subtree of `archive_node`.
// A scan of an archive as a snapshot's root passes node 0 and
// `take_disk_info` true (the archive's volume is recorded first); the
// expansion of a node passes false.
//
// Before touching the snapshot the archive is listed once (holding no
// lock): errors then leave the snapshot untouched. The reader's errors are
// returned as they are; "Scan cancelled"; "Failed to read archive entry
// metadata" with the reader's error as cause; "Archive requires a password:
// {path}" when an entry is encrypted and `secrets` holds no password for
// the archive. When such an error is a password error, the archive is
// queued once among those waiting for a password and its stored password
// is forgotten.
//
// A node that no path reaches on disk (a name on its way was replaced for
// display, see Snapshot::disk_path) is refused with that error before the
// archive is read.
//
// Later errors: "Snapshot mutation gate poisoned" and the lock's poisoning
// error; "Archive node is missing from snapshot" (an unknown or removed
// node); "A scan of this snapshot is already running"; the worker's and
// the update thread's errors; "Archive worker thread panicked", "Archive
// update thread panicked". Once the snapshot was prepared, every outcome
// settles it: the archive node's totals are recomputed, children put in
// name order and the scan state finished; only a complete, uncancelled
// scan removes the members it did not find again.
//
// `cancel` may be null (the scan cannot be cancelled). The timing report
// is written on every return.
Status run_archive_scan(const std::string& archive_path, SnapshotHandle handle,
                        std::shared_ptr<std::atomic<bool>> cancel, ArchiveSecrets& secrets, NodeId archive_node,
                        bool take_disk_info);

}  // namespace qv
