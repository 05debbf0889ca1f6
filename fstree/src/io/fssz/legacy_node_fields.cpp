/*
 * Turns one decoded record into a NodeRecord and entries in the side maps, all keyed by the id
 * that the record's position in the node list gives it.
 */
#include "io/fssz/legacy_node_fields.hpp"

namespace qv {

NodeId append_legacy_node(LoadedNodeTable& table, const LegacyNodeFields& node, NodeId parent,
                          bool hidden_by_ancestor, uint64_t block_size) {
  // Taken before the push_back below, so it equals the new record's index.
  const auto id = static_cast<NodeId>(table.nodes.size());
  uint32_t flags = node.flags & kPersistedFlags;
  if (hidden_by_ancestor) flags |= flag::HIDDEN_INHERITED;
  if (node.error) {
    table.errors[id] = std::string(*node.error);
    flags |= flag::HAS_ERROR;
  }
  if (node.link_count) table.link_counts[id] = *node.link_count;
  if (node.allocated_blocks) table.allocated_sizes[id] = *node.allocated_blocks * block_size;
  if (node.scan_time_ms) table.scan_times[id] = *node.scan_time_ms;
  table.nodes.push_back(NodeRecord{node.size, node.modified, parent, flags, node.name, 0});
  return id;
}

}  // namespace qv
