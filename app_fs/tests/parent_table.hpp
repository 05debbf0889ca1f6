#pragma once
// A node lookup over plain parent tables, one per snapshot slot, for tests
// of the selection and the tables without snapshots.

#include <map>
#include <vector>

#include "app_fs/selection/node_lookup.hpp"

namespace qv::test {

class ParentTable final : public NodeLookup {
 public:
  struct Node {
    NodeId parent = 0;
    uint32_t flags = flag::FOLDER;
  };
  // Adds a node to the slot and returns its id (ids count from 0, the root).
  NodeId add(uint16_t slot, NodeId parent, uint32_t flags = flag::FOLDER) {
    auto& nodes = slots[slot];
    nodes.push_back({parent, flags});
    return static_cast<NodeId>(nodes.size() - 1);
  }
  std::optional<NodeLink> find(NodeKey key) const override {
    if (key.is_empty()) return std::nullopt;
    auto it = slots.find(key.source);
    if (it == slots.end() || key.node >= it->second.size()) return std::nullopt;
    const Node& n = it->second[key.node];
    return NodeLink{n.parent, n.flags};
  }
  std::map<uint16_t, std::vector<Node>> slots;
};

}  // namespace qv::test
