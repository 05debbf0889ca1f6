#pragma once
// DuplicatesRowKey: a row of the duplicates table: a duplicate group, one
// of its members, or (where an optional key is stored as a value) absent.
// Two keys are equal when their kinds are and, for members, node and slot
// are; for groups, the group identifiers.

#include <cstdint>
#include <optional>

#include <absl/hash/hash.h>

#include "fstree/node_key.hpp"

namespace qv {

struct DuplicatesRowKey {
  // Stored values.
  static constexpr uint32_t kGroup = 0;
  static constexpr uint32_t kMember = 1;
  static constexpr uint32_t kAbsent = 2;

  uint32_t kind = kAbsent;
  NodeId node = 0;       // members only
  uint64_t payload = 0;  // a member's snapshot slot, a group's identifier

  static DuplicatesRowKey group(uint64_t id) { return {kGroup, 0, id}; }
  static DuplicatesRowKey member(NodeKey key) { return {kMember, key.node, key.source}; }
  bool is_group() const { return kind == kGroup; }
  bool is_member() const { return kind == kMember; }

  friend bool operator==(const DuplicatesRowKey& a, const DuplicatesRowKey& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == kMember) return a.node == b.node && a.payload == b.payload;
    if (a.kind == kGroup) return a.payload == b.payload;
    return true;
  }
  template <class H>
  friend H AbslHashValue(H h, const DuplicatesRowKey& key) {
    if (key.kind == kMember) return H::combine(std::move(h), key.kind, key.node, key.payload);
    if (key.kind == kGroup) return H::combine(std::move(h), key.kind, key.payload);
    return H::combine(std::move(h), key.kind);
  }
};

struct DuplicatesRowKeyHash {
  size_t operator()(const DuplicatesRowKey& key) const { return absl::HashOf(key); }
};

// The member's node, none for a group or an absent key.
inline std::optional<NodeKey> node_key_of(const DuplicatesRowKey& key) {
  if (!key.is_member()) return std::nullopt;
  return NodeKey{key.node, static_cast<uint16_t>(key.payload)};
}

}  // namespace qv
