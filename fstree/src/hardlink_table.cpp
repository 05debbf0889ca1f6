/*
 * Keeps groups of hardlinked nodes, the members of each group forming a ring through their next
 * and prev links. Nodes join through link_node and leave through unlink_node; a group that loses
 * its last member goes onto a free list and its id is reused. A separate map finds a group by its
 * identity and has to agree with the identity stored in the group.
 */
#include "fstree/hardlink_table.hpp"

#include "fsutils/error.hpp"

namespace qv {

uint32_t HardlinkTable::create_group(NodeId first, uint64_t link_count) {
  uint32_t id;
  if (free_head_ != kNoSlot) {
    id = free_head_;
    // In a free slot `first` holds the next free slot instead of a node.
    free_head_ = groups_[id].first;
  } else {
    id = static_cast<uint32_t>(groups_.size());
    groups_.emplace_back();
  }
  // The member count starts at 0 so that link_node takes its empty-group branch and makes a ring
  // of one.
  groups_[id] = HardlinkGroup{link_count, 0, first, 0};
  ++live_groups_;
  link_node(first, id);
  return id;
}

void HardlinkTable::link_node(NodeId node, uint32_t group_id) {
  HardlinkGroup& g = groups_[group_id];
  if (g.member_count == 0) {
    g.first = node;
    members_[node] = HardlinkMember{group_id, node, node};
  } else {
    NodeId first = g.first;
    auto fit = members_.find(first);
    if (fit == members_.end()) fatal("hardlink group names a member the table lacks");
    // The first member's prev is the last member. Adding C to the ring A, B gives C next A and
    // prev B, then B.next and A.prev become C.
    NodeId last = fit->second.prev;
    members_[node] = HardlinkMember{group_id, first, last};
    members_.at(last).next = node;
    members_.at(first).prev = node;
  }
  ++g.member_count;
}

void HardlinkTable::unlink_node(NodeId node) {
  auto it = members_.find(node);
  if (it == members_.end()) return;
  HardlinkMember m = it->second;
  members_.erase(it);
  HardlinkGroup& g = groups_[m.group];
  --g.member_count;
  if (g.member_count > 0) {
    auto pit = members_.find(m.prev);
    auto nit = members_.find(m.next);
    if (pit == members_.end() || nit == members_.end()) fatal("hardlink group names a member the table lacks");
    pit->second.next = m.next;
    nit->second.prev = m.prev;
    if (g.first == node) g.first = m.next;
    return;
  }
  // The identity must go before the slot is freed, or group_of_identity would still return an id
  // that create_group may hand out again.
  unregister_identity(m.group);
  g.link_count = 0;
  g.first = free_head_;
  free_head_ = m.group;
  --live_groups_;
  // With no member left, ids start again from 0, so a group id must not be kept across this point.
  if (members_.empty()) {
    groups_.clear();
    free_head_ = kNoSlot;
    members_.clear();
    identities_.clear();
    live_groups_ = 0;
  }
}

const HardlinkMember* HardlinkTable::member(NodeId node) const {
  auto it = members_.find(node);
  return it == members_.end() ? nullptr : &it->second;
}

std::vector<NodeId> HardlinkTable::members_of(uint32_t group_id) const {
  std::vector<NodeId> out;
  const HardlinkGroup& g = groups_[group_id];
  out.reserve(g.member_count);
  NodeId n = g.first;
  for (uint32_t i = 0; i < g.member_count; ++i) {
    out.push_back(n);
    auto it = members_.find(n);
    if (it == members_.end()) fatal("hardlink group names a member the table lacks");
    n = it->second.next;
  }
  return out;
}

std::vector<NodeId> HardlinkTable::members_of(const std::vector<uint32_t>& groups) const {
  std::vector<NodeId> out;
  for (uint32_t g : groups) {
    auto m = members_of(g);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

std::optional<uint32_t> HardlinkTable::group_of_identity(uint64_t identity) const {
  auto it = identities_.find(identity);
  if (it == identities_.end()) return std::nullopt;
  return it->second;
}

void HardlinkTable::register_identity(uint32_t group_id, uint64_t identity) {
  unregister_identity(group_id);
  auto [it, inserted] = identities_.try_emplace(identity, group_id);
  if (!inserted) {
    // An identity belongs to one group: the last to register takes it, and the former owner falls
    // back to 0, which stands for none.
    if (it->second != group_id) groups_[it->second].identity = 0;
    it->second = group_id;
  }
  groups_[group_id].identity = identity;
}

void HardlinkTable::unregister_identity(uint32_t group_id) {
  HardlinkGroup& g = groups_[group_id];
  if (g.identity == 0) return;
  auto it = identities_.find(g.identity);
  if (it != identities_.end() && it->second == group_id) identities_.erase(it);
  g.identity = 0;
}

size_t HardlinkTable::heap_bytes() const {
  return groups_.capacity() * sizeof(HardlinkGroup) + members_.capacity() * (sizeof(HardlinkMember) + 5) +
         identities_.capacity() * 13;
}

}  // namespace qv
