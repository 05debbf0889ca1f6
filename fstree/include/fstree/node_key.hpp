#pragma once
// NodeKey: a node of one of the open snapshots, as selections, views and
// search results name it.

#include <compare>
#include <cstdint>

#include "fstree/node.hpp"

namespace qv {

struct NodeKey {
  NodeId node = 0;
  uint16_t source = 0;  // the snapshot's source index in the collection of open snapshots

  bool operator==(const NodeKey&) const = default;
  auto operator<=>(const NodeKey&) const = default;
};

}  // namespace qv
