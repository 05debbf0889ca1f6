#pragma once
// Full path texts of nodes as location predicates compare them, built at
// most once per node and evaluation. The text is the root path joined with
// the node's relative path by '/' (no doubled separator, so a root of "/"
// gives "/home/…"), the root's own text being its root path without
// trailing separators; invalid UTF-8 is replaced and every '\' becomes '/'.
//
// Private to one caller (one behaviour evaluation, one may-hold test, the
// evaluation of all rules for one node) and dropped with it; never shared
// between threads and never kept past the snapshot access it was filled under.

#include <string>

#include <absl/container/flat_hash_map.h>

#include "fstree/snapshot.hpp"

namespace qv {

class NodePathCache {
 public:
  // The node's path text; built and kept on first use. The reference stays
  // valid until the next call.
  const std::string& path_of(const Snapshot& snapshot, NodeId id);

 private:
  absl::flat_hash_map<NodeId, std::string> paths_;
};

// The path text of a node as NodePathCache builds it, without caching.
std::string node_path_text(const Snapshot& snapshot, NodeId id);

}  // namespace qv
