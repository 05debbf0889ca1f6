#pragma once
// The orders of the duplicate finder's results: members by relative path,
// and the display order of the groups by wasted bytes. Texts compare byte by
// byte as unsigned values, the shorter first on a common prefix.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fssnap/analysis/duplicate_group.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/snapshot_collection.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

// A member with its path text, built only to order a group's members.
struct MemberPathRecord {
  NodeKey node;
  std::string path;
};

// The node's path below its snapshot's root ("" for the root) with each
// ill-formed UTF-8 sequence replaced by U+FFFD. Read lock held.
std::string member_path_text(const Snapshot& snapshot, NodeId id);

// Sorts by path text, ascending or descending (the comparison reversed),
// stably: equal paths keep their order in both directions.
void sort_member_path_records(std::vector<MemberPathRecord>& records, SortDirection direction);

// Puts the members of every group into path order. A list nobody else
// holds is reordered in place (member lists are made as mutable vectors,
// std::make_shared<std::vector<NodeKey>>, and only then shared as const);
// a shared one is replaced by a sorted copy, its other holders keeping
// theirs. `sources` are the request's sources, read-locked by the caller; a
// member whose source is not among them is fatal ("groups only hold nodes
// from their sources"). Builds the path texts in node order and sorts the
// groups on the oneTBB pool; returns true when all are done. `cancel` (may
// be null) is looked at between pieces of a few milliseconds' work: once it
// is set the call returns false soon after, the members of some groups left
// in no useful order (the caller drops the groups).
bool sort_group_members(std::span<const SourceSnapshot> sources, SortDirection direction,
                        std::span<DuplicateGroup> groups, const std::atomic<bool>* cancel = nullptr);

// The display order: 0..n-1 sorted by the groups' wasted bytes in the
// direction, equal wasted bytes by ascending index in both directions.
std::vector<size_t> collect_duplicate_groups(std::span<const DuplicateGroup> groups, SortDirection direction);

}  // namespace qv
