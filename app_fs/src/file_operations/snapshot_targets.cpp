/*
 * Turns the open snapshots into update targets and works out which changed paths fall within them.
 * The targets from the first step are the input of the second, which reports keys relative to each
 * root.
 */
#include "snapshot_targets.hpp"

#include "fssnap/snapshot_updates.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

SnapshotUpdateTargets snapshot_update_targets(const OpenSnapshots& open) {
  SnapshotUpdateTargets targets;
  ParentFolderCache folders;
  for (const auto& [slot, handle] : open) {
    std::string root;
    // A snapshot that cannot be read gets no target, so later updates pass it by.
    if (auto guard = handle.read()) root = (*guard)->root_path();
    else continue;
    targets.emplace(slot, SnapshotUpdateTarget{mark_parent_for_refresh(folders, root), handle, std::nullopt});
  }
  return targets;
}

std::vector<TouchedPathKeys> touched_path_keys(const SnapshotUpdateTargets& targets,
                                               const std::vector<ChangedPath>& changed) {
  std::vector<TouchedPathKeys> out;
  for (const auto& [slot, target] : targets) {
    std::set<std::string> keys;
    for (const ChangedPath& c : changed) {
      auto forms = operation_path_for_root(target, c);
      if (!forms) continue;
      auto root = path_components(forms->first);
      auto path = path_components(forms->second);
      std::string relative;
      // Root /a and path /a/b/c give "b/c"; a path no longer than the root gives the empty string.
      for (size_t i = root.size(); i < path.size(); ++i) {
        if (!relative.empty()) relative += '/';
        relative += path[i];
      }
      keys.insert(path_key(relative));
    }
    out.push_back({target.handle, std::make_shared<const std::set<std::string>>(std::move(keys))});
  }
  return out;
}

}  // namespace qv
