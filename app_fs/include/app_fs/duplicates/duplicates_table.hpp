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
#include "app_fs/tree_table/duplicates_row_key.hpp"
#include "fstree/node_key.hpp"

namespace qv {

struct DuplicatesTable {
  // One group key per entry of the display order, in that order.
  std::vector<DuplicatesRowKey> roots;
  // The display-order list the roots were built from (identity compared).
  std::shared_ptr<const std::vector<size_t>> built_for;
  std::shared_ptr<const std::vector<DuplicateGroup>> groups;
  // Group key to the group's position in `groups`; the later one wins when
  // two groups share a key.
  absl::flat_hash_map<DuplicatesRowKey, size_t> index;
  // Per position in `groups`: 1 when the group has members. The table asks
  // this of every group row it lays out; a byte here spares reading each
  // group's member list.
  std::vector<uint8_t> with_members;

  // The table of a result's lists (every order entry a valid position),
  // with the groups' ids when the result carries them (duplicate_group_id
  // of each group, in group order), else working them out.
  static DuplicatesTable build(std::shared_ptr<const std::vector<DuplicateGroup>> groups,
                               std::shared_ptr<const std::vector<size_t>> order,
                               const std::shared_ptr<const std::vector<uint64_t>>& ids = nullptr);
  // Whether the table was built from this order list.
  bool built_from(const std::shared_ptr<const std::vector<size_t>>& order) const { return built_for == order; }

  // The group of a group key, or null (member keys, unknown groups).
  const DuplicateGroup* group_of(const DuplicatesRowKey& key) const;
  // A group's member keys in stored order; empty for anything else.
  std::vector<DuplicatesRowKey> children(const DuplicatesRowKey& key) const;
  // True only for a known group with members.
  bool has_children(const DuplicatesRowKey& key) const;
};

}  // namespace qv
