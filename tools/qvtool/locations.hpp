#pragma once
// The locations qvtool commands take side by side: a .fssz file is loaded,
// anything else scanned as a folder.

#include <string>

#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv::tool {

Result<SnapshotHandle> open_location(const std::string& path);

}  // namespace qv::tool
