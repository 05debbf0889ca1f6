#pragma once
// The rows of the duplicates view: a group row per duplicate group, in the
// result's display order, and under an expanded group a member row per
// member, in the group's stored member order.
//
// A group's row key carries its group id, which depends only on the
// group's own identity (size and content digest, or size and name), so
// the expansion and focus of a group survive a new result that holds the
// same group. A member's row key is its NodeKey.
//
// DuplicatesTable is rebuilt only when the result's display-order list is
// another list (compared by identity), so a stable result costs one
// pointer comparison per frame. Interface thread; the lists it keeps are
// the result's own, shared and never changed.

#include <cstdint>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "fssnap/analysis/duplicate_group.hpp"
#include "fstree/node_key.hpp"

namespace qv {

// Identifies a row; compares and hashes on the tag and that tag's payload.
struct DuplicateRowKey {
  enum Tag : uint32_t { group = 0, member = 1, none = 2 };  // none: no row (an empty optional key)
  Tag tag = none;
  NodeKey node;           // member rows
  uint64_t group_id = 0;  // group rows

  static DuplicateRowKey of_group(uint64_t id) { return {group, {}, id}; }
  static DuplicateRowKey of_member(NodeKey key) { return {member, key, 0}; }
  bool is_group() const { return tag == group; }
  bool is_member() const { return tag == member; }

  friend bool operator==(const DuplicateRowKey& a, const DuplicateRowKey& b);
  template <class H>
  friend H AbslHashValue(H h, const DuplicateRowKey& k) {
    switch (k.tag) {
      case group: return H::combine(std::move(h), k.tag, k.group_id);
      case member: return H::combine(std::move(h), k.tag, k.node.node, k.node.source);
      default: return H::combine(std::move(h), k.tag);
    }
  }
};

// The first 8 bytes (little-endian) of BLAKE3 over the group's size (8
// bytes, little-endian) followed by its content digest (content groups) or
// its name bytes (name groups); 0 becomes 1. Stable across runs.
uint64_t duplicate_group_id(const DuplicateGroup& group);

struct DuplicatesTable {
  // One group key per entry of the display order, in that order.
  std::vector<DuplicateRowKey> roots;
  // The display-order list the roots were built from (identity compared).
  std::shared_ptr<const std::vector<size_t>> built_for;
  std::shared_ptr<const std::vector<DuplicateGroup>> groups;
  // Group key to the group's position in `groups`; the later one wins when
  // two groups share a key.
  absl::flat_hash_map<DuplicateRowKey, size_t> index;

  // The table of a result's lists (every order entry a valid position).
  static DuplicatesTable build(std::shared_ptr<const std::vector<DuplicateGroup>> groups,
                               std::shared_ptr<const std::vector<size_t>> order);
  // Whether the table was built from this order list.
  bool built_from(const std::shared_ptr<const std::vector<size_t>>& order) const { return built_for == order; }

  // The group of a group key, or null (member keys, unknown groups).
  const DuplicateGroup* group_of(const DuplicateRowKey& key) const;
  // A group's member keys in stored order; empty for anything else.
  std::vector<DuplicateRowKey> children(const DuplicateRowKey& key) const;
  // True only for a known group with members.
  bool has_children(const DuplicateRowKey& key) const;
};

}  // namespace qv
