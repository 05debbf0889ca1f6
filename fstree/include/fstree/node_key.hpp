#pragma once
// NodeKey: a node of one of the open snapshots, as selections, views and
// search results name it.

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <compare>
#include <cstdint>

#include "fstree/node.hpp"

namespace qv {

struct NodeKey {
  NodeId node = 0;
  uint16_t source = 0;  // the snapshot's source index in the collection of open snapshots

  // The key with every bit of id and slot set: names no node. Selections,
  // tables and node lookups skip it.
  static constexpr NodeKey empty() { return {kNoNode, 0xFFFF}; }
  constexpr bool is_empty() const { return node == kNoNode && source == 0xFFFF; }

  bool operator==(const NodeKey&) const = default;
  auto operator<=>(const NodeKey&) const = default;

  template <class H>
  friend H AbslHashValue(H h, const NodeKey& key) {
    return H::combine(std::move(h), key.node, key.source);
  }
};

struct NodeKeyHash {
  size_t operator()(const NodeKey& key) const { return absl::HashOf(key.node, key.source); }
};

using NodeKeySet = absl::flat_hash_set<NodeKey, NodeKeyHash>;

}  // namespace qv
