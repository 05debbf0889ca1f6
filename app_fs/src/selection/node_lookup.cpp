/*
 * Resolves a node key to its parent and flags through the snapshot registered for the key's
 * source; an empty key, unknown source or node absent from the snapshot gives nullopt.
 */
#include "app_fs/selection/node_lookup.hpp"

#include "fstree/snapshot.hpp"

namespace qv {

const Snapshot* SourceNodeLookup::snapshot_of(uint16_t source) const {
  for (const SourceSnapshot& s : sources_)
    if (s.source == source) return s.snapshot;
  return nullptr;
}

std::optional<NodeLink> SourceNodeLookup::find(NodeKey key) const {
  if (key.is_empty()) return std::nullopt;
  const Snapshot* snapshot = snapshot_of(key.source);
  if (!snapshot || !snapshot->contains(key.node)) return std::nullopt;
  const NodeRecord& record = snapshot->node(key.node);
  return NodeLink{record.parent, record.flags};
}

}  // namespace qv
