#pragma once
// The path order of a whole snapshot, from its tree instead of from path
// texts. A node's path text is the lowercased root text followed by the
// lowercased names on its way, joined by "/"; comparing two such texts
// comes down to comparing, below their last common folder, one name with
// another or a name with a name followed by "/". So the order of all
// nodes is one walk of the tree in which every folder's children are
// sorted by their lowercased names and a folder's descendants enter the
// walk where the key "<name>/" falls among its siblings (not right after
// the folder: "a-b" sorts between "a" and "a/x"). Folders whose lowercased
// names are equal hold descendants with equal texts: their children are
// merged into one sibling set.
//
// The walk is not run node by node: each folder's children are sorted side
// by side, the tree's sibling sets are laid out level by level, each
// counts the groups of its part of the walk (deepest level first), and the
// groups are then numbered level by level from the root, each level's
// sibling sets side by side.
//
// Internal to fstree; runs on the oneTBB pool.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fstree/node.hpp"

namespace qv {

class Snapshot;

// The text group of every node: nodes with equal path texts share a group,
// and groups are numbered from 0 in ascending text order. So the path order
// of any list of ids is the order of (group, id), and the folder order the
// order of (group of the parent, id) with the root first.
struct PathGroups {
  std::vector<uint32_t> group;  // by node id
  uint32_t count = 0;           // number of groups
};

// `scratch` is working room of at least path_groups_scratch(node count)
// ids, left with no meaning afterwards: the caller reuses one buffer for
// this and its own next step (at ten million nodes every fresh page costs).
PathGroups compute_path_groups(const Snapshot& snapshot, std::span<uint32_t> scratch);
inline size_t path_groups_scratch(size_t nodes) { return 2 * nodes + 1; }

}  // namespace qv
