#pragma once
// Hardlink groups of a snapshot: the nodes that name one file on disk. Each
// member contributes its allocated size divided by the group's link count
// to the folder totals, so the file's space is counted once.
//
// Group ids are slot indexes; the slots of emptied groups are reused. The
// members of a group form a circular doubly linked list.
//
// Not thread-safe: mutations run under the snapshot's write lock.

#include <cstdint>
#include <optional>
#include <vector>

#include "fstree/id_map.hpp"
#include "fstree/node.hpp"

namespace qv {

struct HardlinkGroup {
  uint64_t link_count = 0;  // 0 in a free slot
  uint64_t identity = 0;    // registered file identity (inode); 0 = none
  uint32_t first = 0;       // a member; in a free slot: the next free slot
  uint32_t member_count = 0;
};

struct HardlinkMember {
  uint32_t group = 0;
  NodeId next = 0;
  NodeId prev = 0;
};

class HardlinkTable {
 public:
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

  uint32_t create_group(NodeId first, uint64_t link_count);
  // Appends `node` to `group` (as its only member when empty). A node that
  // is already a member is overwritten in place: callers unlink first.
  void link_node(NodeId node, uint32_t group);
  // Removes `node` from its group; frees the group when it empties. The
  // caller clears the node's HARDLINK flag.
  void unlink_node(NodeId node);

  const HardlinkMember* member(NodeId node) const;
  const HardlinkGroup& group(uint32_t id) const { return groups_[id]; }
  HardlinkGroup& group(uint32_t id) { return groups_[id]; }
  // Members of a group from its first member, following next links.
  std::vector<NodeId> members_of(uint32_t group) const;
  std::vector<NodeId> members_of(const std::vector<uint32_t>& groups) const;

  // The group registered for a file identity.
  std::optional<uint32_t> group_of_identity(uint64_t identity) const;
  // Registers `identity` for `group`, replacing the group's previous identity
  // and taking the identity away from any other group.
  void register_identity(uint32_t group, uint64_t identity);
  void unregister_identity(uint32_t group);

  bool empty() const { return members_.empty(); }
  size_t member_count() const { return members_.size(); }
  uint64_t live_groups() const { return live_groups_; }
  size_t slot_count() const { return groups_.size(); }
  size_t heap_bytes() const;

 private:
  std::vector<HardlinkGroup> groups_;
  uint32_t free_head_ = kNoSlot;
  IdMap<HardlinkMember> members_;
  absl::flat_hash_map<uint64_t, uint32_t> identities_;
  uint64_t live_groups_ = 0;
};

}  // namespace qv
