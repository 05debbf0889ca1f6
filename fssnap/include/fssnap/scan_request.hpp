#pragma once
// What one folder scan covers: built by scan_path or rescan_node on the
// caller's thread and moved into run_scan.

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fssnap/folder_work_item.hpp"
#include "fstree/node.hpp"

namespace qv {

class IgnoredPaths;

// A folder the scan starts from. A full listing raises the folder's
// COVERAGE_INCOMPLETE bit at the start; only a complete listing clears it.
struct ScanScope {
  NodeId node = 0;
  bool full_listing = false;
  bool operator==(const ScanScope&) const = default;
};

struct ScanRequest {
  // Absent for an ordinary scan, which has the single scope (node, full).
  std::optional<std::vector<ScanScope>> scopes;
  // Path of the folder `node` names (the snapshot's root path for node 0).
  std::string root_path;
  // Per folder: names that turn its listing into a named refresh, and the
  // known subfolders such a refresh hands through without a listing.
  absl::flat_hash_map<NodeId, NameSet> refresh_names;
  absl::flat_hash_map<NodeId, NameSet> passthrough_names;
  // Folders to leave out, relative to the scanned root; may be null.
  std::shared_ptr<const IgnoredPaths> ignored_paths;
  NodeId node = 0;
  bool hidden = false;              // the requested folder is hidden
  bool record_environment = false;  // record the volume and well-known locations first
  bool is_rescan = false;           // rescans a node of an existing tree
  // Whether listing workers list subfolders ahead of the update thread (see
  // scan_worker.hpp); never in a rescan, whose folders have known children.
  bool list_ahead = true;

  ScanRequest(std::string root_path, NodeId node, bool is_rescan, std::shared_ptr<const IgnoredPaths> ignored_paths);

  // The scopes the scan starts from (the default one when none are given).
  std::vector<ScanScope> effective_scopes() const;
  // "live-refresh" with explicit scopes, else "full-directory" for the root
  // and "subtree" for any other folder.
  std::string_view mode_word() const;
  size_t requested_scopes() const { return scopes ? scopes->size() : 1; }
};

}  // namespace qv
