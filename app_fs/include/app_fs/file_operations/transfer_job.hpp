#pragma once
// The worker bodies of copy, move and trash: they check that every
// requested entry is still what the user selected, change the disk
// (transfer_batch.hpp, desktop_trash.hpp) and bring every open snapshot
// that shows an affected folder up to date in place, so that the views show
// the result without a rescan. Progress reaches the interface through the
// FileOperationProgress counters and ProgressUpdates.
//
// Each runs on the operation's worker thread, after the filesystem gate
// admitted it. Snapshot read locks are held only while one subtree is
// walked or exported; updates take the snapshots' locks in short holds.

#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_fs/file_operations/file_operation_progress.hpp"
#include "app_fs/file_operations/progress_buffer.hpp"
#include "fsutils/desktop_trash.hpp"
#include "fstree/node_key.hpp"

namespace qv {

// One entry a copy or move was asked for.
struct RequestedSource {
  std::string source;          // absolute path on disk
  std::string selection_root;  // the selected entry it lies in (the source itself when selected)
  NodeKey key;                 // the node it was selected as
  // Set for a node whose path is not its path on disk (a name on the way is
  // a display name, Snapshot::disk_path): the source is never touched and
  // the job reports this text for it. `source` is then only its display path.
  std::optional<std::string> refused = {};
};

// One entry a trash was asked for.
struct TrashItem {
  NodeKey key;
  std::string path;
  std::optional<std::string> refused = {};  // as RequestedSource::refused
};

// The node that still stands for `path` in the snapshot of the key's slot:
// the given node when it is live (neither removed nor inherited-excluded)
// and its full path is `path`, else the live node found at `path` below the
// snapshot's root. Otherwise "Source is no longer present in the selected
// snapshot: {path}". A node found whose path is not its path on disk is
// refused with Snapshot::disk_path's error; the node at `path` is never
// looked for in its place. Takes the snapshot's read lock.
std::expected<NodeKey, std::string> source_still_present(const NodeKey& key, const std::string& path,
                                                         const OpenSnapshots& open);

// The path keys of `paths`, sorted and without repeats.
std::set<std::string> collect_source_keys(const std::vector<std::string>& paths);

// Copies (`move` false) or moves the sources into `destination`: refused
// and missing sources are reported at once and counted processed; a path asked for
// several times (several snapshots) is transferred once and counted once per
// request. A copy stores its planned totals (from the snapshot: absent when
// the subtree holds an error, an unlisted folder or anything it cannot
// count). Each finished source updates the open snapshots: a success grafts
// the source's snapshot subtree at its destination (a move keeps content
// observations and hashing rules, a copy drops them) and a move removes the
// source; a failure adds its message; an interrupted folder copy rescans
// what was copied. What the refresh after each copied entry could not show
// ("Could not refresh completed copy …") is reported only for a source that
// succeeded without a retained subtree: otherwise the graft (or the
// failure) supersedes it. The cancel flag stops between requests and inside the
// copy. `clock` (null: the monotonic clock) times the progress updates.
void run_transfer_job(const std::vector<RequestedSource>& sources, const std::string& destination, bool move,
                      FileOperationProgress& progress, const OpenSnapshots& open, const ProgressSink& sink,
                      ProgressBuffer::Clock clock = nullptr);

// Moves the items to the trash in chunks of kTrashChunk paths, checked and
// removed from the open snapshots after each chunk: refused and missing
// items are reported at once and counted processed; a path selected in
// several snapshots is trashed once and counted once per selection; a path
// gone from the disk fails "{path}: not found"; a failed chunk gives each
// path still present "{path}: Error during a `trash` operation: {why}" and
// leaves it in place and in the snapshots. The cancel flag stops before each source
// check and before each chunk.
inline constexpr size_t kTrashChunk = 64;
void run_trash_job(const std::vector<TrashItem>& items, FileOperationProgress& progress, const OpenSnapshots& open,
                   const ProgressSink& sink, TrashFacility& trash, ProgressBuffer::Clock clock = nullptr);

}  // namespace qv
