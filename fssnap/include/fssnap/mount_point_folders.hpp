#pragma once
// The folders of a scan that may hold a mount point. A listing stats a
// subfolder only to learn whether it lies on another device (a mount
// point, recorded and not descended into); below a folder that holds none
// of the system's mount points no subfolder can be one, and that stat, one
// system call for every folder of the tree, is spared.
//
// Built once per scan from the mount table; immutable, read by every
// listing worker (any thread).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class MountPointFolders {
 public:
  // For a scan of `root_path` whose canonical path (every symbolic link
  // resolved, as the mount table spells paths) is `canonical_root`, given
  // the system's mount points.
  MountPointFolders(std::string_view root_path, std::string_view canonical_root,
                    const std::vector<std::string>& mount_points);

  // From /proc/self/mountinfo and the root's canonical path; none when
  // either cannot be read, and then every subfolder must be stat'ed.
  static std::optional<MountPointFolders> read(const std::string& root_path);

  // Whether a subfolder of `folder` (a folder at or below the root, spelled
  // as the scan spells it: the root path, then the names on disk) may be a
  // mount point.
  bool may_hold_mount_point(std::string_view folder) const;

 private:
  std::vector<std::string> folders_;  // sorted, without trailing separators
};

}  // namespace qv
