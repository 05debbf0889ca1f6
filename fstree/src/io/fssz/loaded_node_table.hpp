#pragma once
// What a node-table reader hands to the snapshot file reader: the node
// records of a saved file with the side tables they carry. Node ids are
// file node ids (positions in the saved table). Sizes and times are as
// stored; folder totals, file counts and derived flag bits are recomputed
// once the snapshot is assembled.

#include "fstree/hardlink_table.hpp"
#include "fstree/id_map.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The node table type a snapshot is assembled from.
using LoadedNodes = decltype(SnapshotParts::nodes);

struct LoadedNodeTable {
  LoadedNodes nodes;
  // Hardlink groups rebuilt from the stream (node stream v4 only).
  std::optional<HardlinkTable> hardlinks;
  // Folder id -> child ids in stored order; only folders with children.
  ChildMap children;
  IdMap<std::string> errors;
  // Node id -> link count, for formats that store counts per node.
  IdMap<uint64_t> link_counts;
  IdMap<uint64_t> allocated_sizes;
  // Node id -> own scan time in milliseconds, to be rolled up to the ancestors.
  IdMap<uint64_t> scan_times;
};

}  // namespace qv
