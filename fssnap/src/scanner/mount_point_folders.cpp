/*
 * Finds the folders under a scan root that directly hold a mount point, so a folder can be checked
 * by its path alone. read pairs the system's mount points with the resolved root; the constructor
 * turns each into its parent folder, spelled as root_path is. Lookups compare text, so callers
 * must pass folders under that same spelling.
 */
#include "fssnap/mount_point_folders.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "fstree/mount_table.hpp"

namespace qv {
namespace {

// A folder path without trailing separators, "/" as it is.
std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

MountPointFolders::MountPointFolders(std::string_view root_path, std::string_view canonical_root,
                                     const std::vector<std::string>& mount_points) {
  const std::string_view root = trimmed(root_path);
  const std::string_view canonical = trimmed(canonical_root);
  for (std::string_view point : mount_points) {
    point = trimmed(point);
    // The part of the mount point's path below the canonical root, from its
    // separator on; mount points at or above the root hold nothing of it.
    std::string_view rest;
    if (canonical == "/") {
      if (point.size() < 2 || point.front() != '/') continue;
      rest = point;
    } else {
      // The separator check keeps "/data2" from counting as below "/data".
      if (point.size() <= canonical.size() || !point.starts_with(canonical) || point[canonical.size()] != '/')
        continue;
      rest = point.substr(canonical.size());
    }
    // With root "link" resolved to "/data", mount point "/data/a/b" becomes "link/a/b" and its
    // folder "link/a".
    std::string spelled = root == "/" ? std::string(rest) : std::string(root) + std::string(rest);
    const size_t last = spelled.rfind('/');
    // A separator at 0 means the parent is "/" itself, which must not be cut to an empty path.
    spelled.resize(last == 0 ? 1 : last);
    folders_.push_back(std::move(spelled));
  }
  std::sort(folders_.begin(), folders_.end());
  folders_.erase(std::unique(folders_.begin(), folders_.end()), folders_.end());
}

std::optional<MountPointFolders> MountPointFolders::read(const std::string& root_path) {
  // None means the mount points are unknown, unlike an empty list.
  std::optional<std::vector<std::string>> points = read_mount_points();
  if (!points) return std::nullopt;
  char resolved[PATH_MAX];
  if (!::realpath(root_path.c_str(), resolved)) return std::nullopt;
  return MountPointFolders(root_path, resolved, *points);
}

bool MountPointFolders::may_hold_mount_point(std::string_view folder) const {
  if (folders_.empty()) return false;
  return std::binary_search(folders_.begin(), folders_.end(), trimmed(folder),
                            [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace qv
