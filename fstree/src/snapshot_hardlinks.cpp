// Hardlink membership of nodes and the merging of newly listed files into
// the group of their file identity.
#include <algorithm>

#include "fstree/snapshot.hpp"

namespace qv {

void Snapshot::leave_hardlink_group(NodeId id) {
  nodes_[id].flags &= ~flag::HARDLINK;
  const HardlinkMember* m = hardlinks_.member(id);
  if (!m) return;
  const uint32_t group = m->group;
  const bool carried_remainder = hardlinks_.group(group).first == id;
  hardlinks_.unlink_node(id);
  if (!carried_remainder || hardlinks_.empty() || group >= hardlinks_.slot_count()) return;
  const HardlinkGroup& g = hardlinks_.group(group);
  if (g.member_count == 0 || g.link_count < 2) return;
  shift_live_share(g.first, static_cast<__int128>(allocated_size(g.first) % g.link_count));
}

void Snapshot::set_hardlink(NodeId id, std::optional<uint64_t> link_count) {
  if (!link_count || *link_count < 2) {
    leave_hardlink_group(id);
    return;
  }
  if (const HardlinkMember* m = hardlinks_.member(id)) {
    hardlinks_.group(m->group).link_count = *link_count;
  } else {
    hardlinks_.create_group(id, *link_count);
  }
  nodes_[id].flags |= flag::HARDLINK;
}

std::optional<uint64_t> Snapshot::hardlink_group_of(NodeId id) const {
  if (!(nodes_[id].flags & flag::HARDLINK)) return std::nullopt;
  const HardlinkMember* m = hardlinks_.member(id);
  if (!m) return std::nullopt;
  return hardlinks_.group(m->group).link_count;
}

std::vector<NodeId> Snapshot::resolve_hardlink(NodeId id, uint64_t identity) {
  const HardlinkMember* m = hardlinks_.member(id);
  if (!(nodes_[id].flags & flag::HARDLINK) || !m || identity == 0) return {};
  uint32_t group = m->group;
  uint64_t links = hardlinks_.group(group).link_count;
  auto registered = hardlinks_.group_of_identity(identity);

  if (registered && *registered == group) return {};
  const uint64_t previous_share = allocated_share(id);
  if (!registered) {
    if (hardlinks_.group(group).member_count > 1) {
      leave_hardlink_group(id);
      group = hardlinks_.create_group(id, links);
      nodes_[id].flags |= flag::HARDLINK;
      // Alone in its group, the node now carries the remainder.
      shift_live_share(id, static_cast<__int128>(allocated_share(id)) - static_cast<__int128>(previous_share));
    }
    hardlinks_.register_identity(group, identity);
    return {};
  }

  // The identity belongs to another group: move the node there (it joins
  // at the end, so the target's remainder stays where it is).
  uint32_t target = *registered;
  leave_hardlink_group(id);
  hardlinks_.link_node(id, target);
  nodes_[id].flags |= flag::HARDLINK;
  const HardlinkGroup& tg = hardlinks_.group(target);
  NodeId other = tg.first == id ? hardlinks_.member(id)->next : tg.first;
  const NodeRecord& me = nodes_[id];
  const NodeRecord& them = nodes_[other];
  if (other != id && them.size == me.size && them.modified == me.modified &&
      (them.flags & 0x18) == (me.flags & 0x18) && allocated_size(other) == allocated_size(id) &&
      links == tg.link_count) {
    // Same file, same record: only the remainder the node carried before
    // leaves its ancestors.
    const __int128 change = static_cast<__int128>(allocated_share(id)) - static_cast<__int128>(previous_share);
    if (change == 0) return {};
    shift_live_share(id, change);
    return {me.parent};
  }
  uint64_t j = std::max<uint64_t>(links, tg.member_count);

  // Share the node's record over the whole group, moving each member's
  // share difference up its ancestor chain.
  const uint64_t size = me.size;
  const int64_t modified = me.modified;
  const uint32_t bits = me.flags & 0x18;
  const uint64_t allocated = allocated_size(id);
  std::vector<NodeId> members = hardlinks_.members_of(target);
  IdMap<__int128> delta;
  IdSet recompute_time;
  for (NodeId mbr : members) {
    uint64_t share = mbr == id ? previous_share : allocated_share(mbr);
    NodeId parent = nodes_[mbr].parent;
    delta[parent] -= static_cast<__int128>(share);
    if (modified < nodes_[mbr].modified && nodes_[parent].modified == nodes_[mbr].modified)
      recompute_time.insert(parent);
  }
  set_hardlink(id, j);
  uint64_t default_allocated = rounded_size(size);
  std::vector<NodeId> parents;
  for (NodeId mbr : members) {
    NodeRecord& r = nodes_[mbr];
    r.size = size;
    r.modified = modified;
    r.flags = (r.flags & ~0x18u) | bits;
    if (allocated == default_allocated)
      allocated_sizes_.erase(mbr);
    else
      allocated_sizes_[mbr] = allocated;
  }
  for (NodeId mbr : members) {
    delta[nodes_[mbr].parent] += static_cast<__int128>(allocated_share(mbr));
    parents.push_back(nodes_[mbr].parent);
  }
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());

  // Every node on the parents' chains, deepest first (ties by id descending),
  // so each folder passes its delta up after receiving its children's.
  IdMap<uint32_t> depth;
  std::vector<NodeId> chain_nodes;
  for (NodeId p : parents) {
    std::vector<NodeId> chain;
    NodeId n = p;
    for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
      chain.push_back(n);
      if (nodes_[n].parent == n) break;
      n = nodes_[n].parent;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
      auto [it, inserted] = depth.try_emplace(chain[i], static_cast<uint32_t>(chain.size() - 1 - i));
      if (inserted) chain_nodes.push_back(chain[i]);
    }
  }
  std::sort(chain_nodes.begin(), chain_nodes.end(), [&](NodeId a, NodeId b) {
    if (depth[a] != depth[b]) return depth[a] > depth[b];
    return a > b;
  });
  for (NodeId n : chain_nodes) {
    __int128 d = 0;
    if (auto it = delta.find(n); it != delta.end()) d = it->second;
    NodeRecord& r = nodes_[n];
    int64_t old_time = r.modified;
    int64_t new_time;
    if (recompute_time.contains(n)) {
      new_time = 0;
      for (NodeId c : children(n))
        if (!is_removed(nodes_[c].flags)) new_time = std::max(new_time, nodes_[c].modified);
    } else {
      new_time = std::max(r.modified, modified);
    }
    // Saturate: totals that were already inconsistent never wrap to huge values.
    __int128 v = static_cast<__int128>(r.size) + d;
    r.size = v < 0 ? 0 : static_cast<uint64_t>(v);
    r.modified = new_time;
    if (r.parent != n) {
      delta[r.parent] += d;
      if (new_time < old_time && nodes_[r.parent].modified == old_time) recompute_time.insert(r.parent);
    }
  }
  for (NodeId p : parents) invalidate_classification(p, false);
  return parents;
}

}  // namespace qv
