#pragma once
// The saved snapshot files the sidebar lists: a shared, immutable list,
// newest first, refreshed by a background listing of the storage folder.
//
// refresh() starts a listing, or, while one runs, asks for exactly one more
// (the rerun flag: any number of refreshes during a listing give one more
// listing, started when the running one is collected). collect(), called
// every frame, takes a finished listing: a list equal to the current one
// is dropped so the shared list keeps its identity (the group cache keys
// on it); a different one replaces it whole. A listing that ended by an
// exception, or a thread the platform refused to start (logged), leaves
// the list as it was; the periodic refresh tries again.
//
// Interface thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/sidebar/result_thread.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fstree/snapshot_file_listing.hpp"

namespace qv {

using SnapshotFileEntries = std::shared_ptr<const std::vector<SnapshotFileEntry>>;

// Lists a folder (none: the default snapshot folder). Blocking; runs on the listing thread.
using SnapshotLister = std::function<std::vector<SnapshotFileEntry>(const std::optional<std::string>& folder)>;

// Field by field, paths as paths (same_path), texts exactly.
bool same_snapshot_file_entries(const std::vector<SnapshotFileEntry>& a, const std::vector<SnapshotFileEntry>& b);

struct SnapshotFileList {
  std::optional<std::string> storage_folder;  // none: the default snapshot folder
  std::optional<MonotonicTime> last_periodic_refresh;
  SnapshotFileEntries entries = std::make_shared<const std::vector<SnapshotFileEntry>>();
  ResultThread<std::vector<SnapshotFileEntry>> listing_thread;
  bool rerun = false;
  // Metadata of files seen before (handed to one listing at a time).
  std::shared_ptr<SnapshotListingCache> cache = std::make_shared<SnapshotListingCache>();
  // What lists and how threads start (list_snapshot_files and std::thread
  // unless a test replaces them).
  SnapshotLister lister;
  ThreadSpawner spawn;

  void refresh();
  void collect();
  bool listing() const { return listing_thread.running(); }
};

}  // namespace qv
