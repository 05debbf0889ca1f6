#pragma once
// The volumes mounted now, as the sidebar shows them and as the content
// work looks saved volumes up: one DriveInfo per mounted disk of the mount
// table (fstree/mount_table.hpp), with the fragment size of its file system
// as block size (absent when statvfs fails) and no volume id, sorted by
// mount path component by component (stable: equal mount paths keep the
// table's order).
//
// Takes no lock; any thread. Blocking file-system work: the sidebar runs it
// on its drive-listing thread.

#include <vector>

#include "fstree/drive_info.hpp"
#include "fstree/mount_table.hpp"

namespace qv {

std::vector<DriveInfo> list_drives(const MountTableSource& source = {});

}  // namespace qv
