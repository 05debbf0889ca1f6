/*
 * Lists snapshot files on a background thread and publishes the result when it differs from the
 * current one. A refresh() during a running listing only sets a flag, so several such calls lead
 * to a single rerun. The owner has to keep calling collect(), which takes the result and starts
 * that rerun.
 */
#include "app_fs/sidebar/snapshot_file_list.hpp"

#include "fsutils/log.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

bool same_snapshot_file_entries(const std::vector<SnapshotFileEntry>& a, const std::vector<SnapshotFileEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_path(a[i].path.native(), b[i].path.native()) || a[i].is_drive_root != b[i].is_drive_root ||
        !(a[i].metadata == b[i].metadata))
      return false;
  }
  return true;
}

void SnapshotFileList::refresh() {
  if (listing_thread.running()) {
    rerun = true;
    return;
  }
  // The job gets its own copies of the folder and the lister, so later changes to either take
  // effect with the next listing.
  std::function<std::vector<SnapshotFileEntry>()> work = [folder = storage_folder, lister = lister, cache = cache] {
    if (lister) return lister(folder);
    std::optional<std::filesystem::path> dir;
    if (folder) dir = std::filesystem::path(*folder);
    return list_snapshot_files(dir, *cache);
  };
  if (!listing_thread.start(std::move(work), spawn))
    log::warn("sidebar", "Failed to start the snapshot listing thread; keeping the current list");
}

void SnapshotFileList::collect() {
  if (!listing_thread.finished()) return;
  if (std::optional<std::vector<SnapshotFileEntry>> list = listing_thread.take()) {
    // Keeping the old pointer for an equal list lets cached_sidebar_groups() reuse its groups.
    if (!same_snapshot_file_entries(*list, *entries))
      entries = std::make_shared<const std::vector<SnapshotFileEntry>>(std::move(*list));
  }
  if (rerun) {
    rerun = false;
    refresh();
  }
}

}  // namespace qv
