/*
 * Checks a request to delete snapshot files and passes it to the delete job. Confirmation requires
 * first that the paths are in the current file listing and then that they are free, and only after
 * that builds the sorted list without duplicates and its detail text.
 */
#include "app_fs/sidebar/sidebar_deletion.hpp"

#include <algorithm>

#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_deletion.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "fstree/replaced_name.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

bool snapshot_deletion_allowed(RenderContext& context, const std::vector<std::string>& paths) {
  // An empty list counts as allowed; otherwise a single path that is not free refuses the whole
  // request.
  return std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return path_is_free(context, p); });
}

std::vector<std::string> snapshot_deletion_list(std::vector<std::string> paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return compare_paths(a, b) < 0; });
  // std::unique drops only neighbouring duplicates, so the sort has to come first. The first
  // spelling in each run of equal paths is the one kept.
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const std::string& a, const std::string& b) { return same_path(a, b); }),
              paths.end());
  return paths;
}

bool confirm_snapshot_deletion(RenderContext& context, const std::vector<std::string>& paths) {
  const SidebarState& state = context.state.get_or_create<SidebarState>();
  const std::vector<SnapshotFileEntry>& listed = *state.snapshot_files.entries;
  for (const std::string& p : paths) {
    bool known = std::any_of(listed.begin(), listed.end(),
                             [&](const SnapshotFileEntry& e) { return same_path(e.path.native(), p); });
    // One path outside the current listing cancels the whole request, so no part of it is deleted.
    if (!known) return false;
  }
  if (!snapshot_deletion_allowed(context, paths)) return false;
  std::vector<std::string> list = snapshot_deletion_list(paths);
  std::string detail;
  for (const std::string& p : list) {
    if (!detail.empty()) detail += '\n';
    detail += displayable_name(p);  // one line per path, whatever its names hold
  }
  return start_snapshot_delete_job(context, std::move(list), std::move(detail));
}

}  // namespace qv
