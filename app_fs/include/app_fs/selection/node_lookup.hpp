#pragma once
// NodeLookup: how the selection and the tables reach a node of an open
// snapshot by its NodeKey: its parent and flags, or nothing when the slot
// is not loaded or the id lies at or beyond that snapshot's node count.
// The per-frame view data implements it over the read-locked snapshots;
// tests implement it over a plain parent table.

#include <cstdint>
#include <optional>
#include <span>

#include "fstree/node_key.hpp"
#include "fstree/snapshot_collection.hpp"

namespace qv {

struct NodeLink {
  NodeId parent = 0;
  uint32_t flags = 0;
};

class NodeLookup {
 public:
  virtual ~NodeLookup() = default;
  // The node's parent and flags; none for the empty key, a slot that is not
  // loaded or an id at or beyond its snapshot's node count.
  virtual std::optional<NodeLink> find(NodeKey key) const = 0;

  // Whether the key names a node that exists and is not removed.
  bool is_live(NodeKey key) const {
    if (key.is_empty()) return false;
    auto link = find(key);
    return link && !is_removed(link->flags);
  }
};

// A lookup over read-locked snapshots: the first entry is the primary
// snapshot, the others are searched in order. The caller holds the read
// locks for as long as the lookup is used.
class SourceNodeLookup final : public NodeLookup {
 public:
  explicit SourceNodeLookup(std::span<const SourceSnapshot> sources) : sources_(sources) {}
  std::optional<NodeLink> find(NodeKey key) const override;
  // The snapshot of a slot, or null when it is not among the sources.
  const Snapshot* snapshot_of(uint16_t source) const;

 private:
  std::span<const SourceSnapshot> sources_;
};

}  // namespace qv
