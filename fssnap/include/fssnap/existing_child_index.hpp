#pragma once
// The children a folder had before its listing, by name and kind, so that a
// rescan can match every listed entry with the node it already has. Built
// once per folder at its first chunk; every id no entry takes is a child
// that vanished from the disk.
//
// Keys are exact name ids: names keep their on-disk bytes, and two entries
// of one folder that differ only in Unicode normalisation are two files.
// A key holds one id inline; only a duplicated name allocates a list.
//
// Plain value, used by the update thread only.

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fstree/node.hpp"

namespace qv {

class ExistingChildIndex {
 public:
  void insert(NameId name, bool is_folder, NodeId id);
  // Takes the last id under the key.
  std::optional<NodeId> take_any(NameId name, bool is_folder);
  // The ids under the key, in their current order (empty when none).
  std::span<const NodeId> ids(NameId name, bool is_folder) const;
  // Takes the id at `position` of ids(name, is_folder), moving the last id
  // into its place. The position must exist.
  NodeId take(NameId name, bool is_folder, size_t position);
  // Appends every id still held to `out` and empties the index.
  void drain_into(std::vector<NodeId>& out);
  bool empty() const { return ids_.empty(); }

 private:
  static uint64_t key(NameId name, bool is_folder) { return (uint64_t{name} << 1) | (is_folder ? 1 : 0); }
  absl::flat_hash_map<uint64_t, absl::InlinedVector<NodeId, 1>> ids_;
};

}  // namespace qv
