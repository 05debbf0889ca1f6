#pragma once
// The children lists of a snapshot with one bit per node telling whether a
// list exists, so that the writers' walks look lists up only where there is
// one: most nodes are files, and a failed hash lookup in a large children
// map costs a cache miss.

#include "fstree/snapshot.hpp"

#include <cstdint>
#include <vector>

namespace qv {

class ChildLists {
 public:
  // One pass over the children map. The snapshot must outlive this object
  // and stay unchanged while it is used.
  explicit ChildLists(const Snapshot& snapshot) : snapshot_(snapshot), bits_((snapshot.node_count() + 63) / 64, 0) {
    for (const auto& entry : snapshot.children_map())
      if (entry.first < snapshot.node_count()) bits_[entry.first >> 6] |= uint64_t{1} << (entry.first & 63);
  }

  // The node's list, or null when it has none.
  const ChildList* of(NodeId id) const {
    if (!(bits_[id >> 6] >> (id & 63) & 1)) return nullptr;
    return snapshot_.children_of(id);
  }

 private:
  const Snapshot& snapshot_;
  std::vector<uint64_t> bits_;
};

}  // namespace qv
