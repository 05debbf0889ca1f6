#pragma once
// DuplicateGroup: one set of files that waste space by being there twice,
// whatever strategy found them, and DuplicateGroups, the finder's answer
// payload: the shared group list, its display order and the total waste.
//
// Groups are built by the duplicate finder (duplicate_finder.hpp) and are
// immutable once the answer is assembled; from then on the answer, the
// duplicates view and whatever the view hands them to share them by
// reference count and read them from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fstree/native_source.hpp"
#include "fstree/node_key.hpp"

namespace qv {

// What a group was grouped by: the name and size (no further data) or the
// content digest (with `digest`).
struct DuplicateGroupKey {
  enum Kind : uint8_t { name_and_size = 0, content = 1 };
  Kind kind = name_and_size;
  ContentDigest digest{};  // content groups only; zero otherwise

  bool operator==(const DuplicateGroupKey&) const = default;
};

struct DuplicateGroup {
  // Name-and-size: the shared name's bytes. Content: the first four digest
  // bytes in hex, " · " and up to three member names (content_group.hpp).
  std::string key_text;
  // Every member, several appearances of one physical file included, in
  // member order (relative path per the request's direction). At least two.
  // Made as a mutable vector, so that ordering may write it in place while
  // nobody else holds it (duplicate_group_order.hpp).
  std::shared_ptr<const std::vector<NodeKey>> members;
  uint64_t size = 0;  // the size all members share
  // Bytes the extra copies take: (members - 1) x size by name and size,
  // (distinct files - 1) x size by content.
  uint64_t wasted = 0;
  DuplicateGroupKey key;
};

// The answer payload. The lists are shared, never copied, by later holders.
struct DuplicateGroups {
  std::shared_ptr<const std::vector<DuplicateGroup>> groups;
  // Indices into `groups`, a permutation (duplicate_group_order.hpp).
  std::shared_ptr<const std::vector<size_t>> display_order;
  // duplicate_group_id of each group, in group order: worked out on the
  // finder's thread, so the view does not hash every group of a new result.
  std::shared_ptr<const std::vector<uint64_t>> ids;
  uint64_t total_wasted = 0;  // the sum of every group's wasted bytes
};

// A group's identity across results: the first 8 bytes (little-endian) of
// BLAKE3 over the group's size (8 bytes, little-endian) followed by its
// content digest (content groups) or its name bytes (name groups); 0
// becomes 1. Stable across runs.
uint64_t duplicate_group_id(const DuplicateGroup& group);

// Takes both lists over, totals the wasted bytes (0 for no groups) and
// works out the groups' ids.
DuplicateGroups sum_duplicate_groups(std::vector<DuplicateGroup> groups, std::vector<size_t> display_order);

}  // namespace qv
