/*
 * Turns the mount table of the given source into drive descriptions with their block sizes, sorted
 * by path; drives whose paths compare equal keep the order they were read in.
 */
#include "app_fs/content_work/drive_listing.hpp"

#include <algorithm>

#include "fsutils/path_key.hpp"

namespace qv {

std::vector<DriveInfo> list_drives(const MountTableSource& source) {
  std::vector<DriveInfo> out;
  for (const MountedDisk& disk : read_mounted_disks(source)) {
    DriveInfo info = volume_description(disk);
    info.allocation_block_size = disk.block_size;
    out.push_back(std::move(info));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DriveInfo& a, const DriveInfo& b) { return compare_paths(a.path, b.path) < 0; });
  return out;
}

}  // namespace qv
