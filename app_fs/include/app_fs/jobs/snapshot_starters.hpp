#pragma once
// The starters of the jobs that put a new snapshot on screen: a folder
// scan, an archive file scanned as a snapshot of its own, and (in
// snapshot_load.hpp) a snapshot file load. Each returns at once: it refuses
// ("Busy" in the status error text), defers behind the close sequence
// (snapshot_guard.hpp: unsaved snapshots it would replace), or prepares the
// Session and a task card, registers with the filesystem gate and starts
// the job's worker. A start with `add` set is guarded only for the
// snapshot it replaces.
//
// Also the deferred actions of the guarded snapshot actions, the sidebar's
// notice queue hook and the ignore list of a root.
//
// Interface thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/closing/snapshot_guard.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// Scans `path` into a new snapshot: in place of the open snapshots, or
// beside them with `add`. Rescanning the current root of a snapshot that
// has a file does not ask about that snapshot's own changes; without
// `add`, every other open snapshot is a candidate of the guard; with it,
// only an open snapshot of the same path (which the scan replaces). Refused
// while a file operation runs. A second scan stops the first.
void start_folder_scan(RenderContext& context, std::string path, bool add);

// Scans the members of the archive file at `path` into a new snapshot that
// replaces every open one (always guarded). Refused while a file operation
// runs. Passwords come from the shared ArchiveSecrets.
void start_archive_file_scan(RenderContext& context, std::string path);

// The deferred actions of the guarded starts and of unloading, replacing
// and closing (each holds its own copy of its data).
DeferredSnapshotAction folder_scan_action(std::string path, bool add);
DeferredSnapshotAction archive_scan_action(std::string path);
DeferredSnapshotAction snapshot_load_action(std::string path, bool add);
// Finds the Session entry of `snapshot` when it runs and unloads its path
// then (a path re-pointed by an auto-save meanwhile is still found);
// nothing when the snapshot has left the Session.
DeferredSnapshotAction unload_action(std::optional<SnapshotHandle> snapshot);
DeferredSnapshotAction replace_action(std::string path);
DeferredSnapshotAction close_action();

// Installed by the locations sidebar: empties its queue of pending location
// entries. Starters call it through clear_sidebar_notices (nothing without
// a sidebar).
struct SidebarNoticeHook {
  UniqueFunction<void(RenderContext&)> clear;
};
void clear_sidebar_notices(RenderContext& context);

// The ignore list of `root` (its text, U+FFFD for invalid UTF-8): none
// without entries.
std::shared_ptr<const IgnoredPaths> ignored_paths_for_root(
    std::string_view root, const std::map<std::string, std::vector<std::string>>& ignored_by_root);

}  // namespace qv
