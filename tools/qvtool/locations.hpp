#pragma once
// The locations qvtool commands take side by side: a .fssz file is loaded,
// anything else scanned as a folder.

#include <string>

#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv::tool {

Result<SnapshotHandle> open_location(const std::string& path);

// DIR as a snapshot's root, the way the window's starters hand roots over:
// absolute against the working folder, without "." components or a
// trailing "/", and ".." folded in when the folded path names the same
// folder (not so behind a link). A stored relative root would later be
// read against whatever folder the window was started in. An empty DIR, or
// one without a working folder to resolve against, comes back unchanged.
std::string absolute_root(const std::string& dir);

}  // namespace qv::tool
