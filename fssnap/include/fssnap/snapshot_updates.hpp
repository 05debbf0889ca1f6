#pragma once
// Snapshot updates after file operations: when a copy, move or trash job
// has changed the disk, the open snapshots that show the affected folders
// are brought up to date in place instead of being rescanned.
//
// Both updates run on the job's worker thread, item by item. For each
// target they concern, in ascending slot order, they hold the snapshot's
// MutationGate from start to end (so they never overlap a scan, archive
// scan or save of that snapshot), bring the target's ChildIndexCache up to
// date with the change history, look paths up under the read lock, and make
// every change under the write lock in short holds: single-node steps,
// slices of at most kRemovalSliceNodes nodes or kUpdateSliceBudget while a
// subtree is marked removed, one hold per pending folder. Ancestor sizes,
// counts, folder counts and listing times, child indexes, hardlink groups,
// errors and their marks, content state, classification change records and
// derived state are kept as a scan keeps them. A changed snapshot is
// recorded in the report.
//
// Disk paths never reach archive members: a path is not followed into an
// expanded archive node, so its members are neither removed nor replaced
// by a disk path. A snapshot whose gate or lock is poisoned (an earlier
// writer failed inside its hold) is left as it is, with the report line
// "Could not update snapshot <root>: <error>"; the others are updated.

#include <chrono>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

#include "fssnap/snapshot_update_target.hpp"
#include "fstree/transferable_subtree.hpp"
#include "fsutils/changed_path.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The root form and the path form under which the target's snapshot and
// the changed path meet: the two forms 1 when one of them lies inside the
// other or they are equal (component by component), else the two forms 2
// under the same test; none when neither pair meets. Pure.
std::optional<std::pair<std::string, std::string>> operation_path_for_root(const SnapshotUpdateTarget& target,
                                                                           const ChangedPath& changed);

// A path vanished from the disk (the source of a completed move, or an item
// moved to the trash). In every target it meets: when the path is the root
// or lies above it, everything below the root is removed and the root node
// stays; otherwise the node the path names (found through the per-folder
// child indexes by exact name bytes: on Linux two spellings of one text
// are two entries) is removed with its subtree. A path the snapshot does not hold leaves it unchanged.
// Removed nodes keep their ids and are marked REMOVED. Never fails.
void remove_path_from_snapshots(SnapshotUpdateTargets& targets, const ChangedPath& changed,
                                SnapshotUpdateReport& report);

// A path was created on the disk (the destination of a completed copy or
// move item). When no target meets it, nothing happens and the disk is not
// read. Otherwise the entry is read once (read_transfer_entry; a failure
// appends "Could not refresh completed copy <path>: <error>" to the report
// and changes nothing) and inserted into every target whose root holds its
// location: folders missing on the way are created (NEWLY_ADDED), a node
// that is not a folder where the path needs one is replaced, an existing
// node of the entry's name is removed first, and the new node carries
// NEWLY_ADDED. A path equal to a target's root empties the root instead.
// A location below a folder the snapshot leaves out (ignored or skipped),
// or reached through a node that is not a folder while the disk holds no
// real folder there (a symbolic link), is not inserted: a node is replaced
// by a folder only when the disk has one in its place. Only the entry itself is inserted: what lies inside a
// copied folder is the job's to bring in. `folders` is the job's cache of
// resolved parent folders (mark_parent_for_refresh). Never fails.
void refresh_completed_copy(std::string_view path, SnapshotUpdateTargets& targets, ParentFolderCache& folders,
                            SnapshotUpdateReport& report);

// A subtree copied or moved on disk is put into every target that shows
// its destination, from the nodes taken out of its source snapshot before
// the transfer (`nodes`, Snapshot::export_subtree, the first element
// named like the destination's last component): nothing is read from the
// disk. Where the destination lies within a target's root, the folders on
// its way are created as refresh_completed_copy creates them (and not in a
// target that leaves that place out), a node of the first element's name
// is removed, and the nodes are appended below. Where the destination is
// the root or lies above it, the root's children are replaced by the
// nodes below the element that stands for the root; a target that shows
// none of them is not changed. Appended nodes carry NEWLY_ADDED and
// inherit hidden and collapsed state from their new parents. The write
// lock is taken in holds of at most kGraftHoldNodes nodes or
// kGraftHoldTime, so that readers get through a large graft. Never fails.
inline constexpr size_t kGraftHoldNodes = 256;
inline constexpr std::chrono::nanoseconds kGraftHoldTime{4'000'000};
void graft_transferred_nodes(const std::vector<ExportedNode>& nodes, const ChangedPath& destination,
                             SnapshotUpdateTargets& targets, SnapshotUpdateReport& report);

// "Failed to extract snapshot": for a job that scanned into a temporary
// shared handle and cannot take the snapshot back out of it because the
// handle is still shared. Gives up the job's reference to the handle first.
Error snapshot_extract_error(SnapshotHandle handle);

}  // namespace qv
