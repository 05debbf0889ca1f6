#include "order/path_groups.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fstree/snapshot.hpp"
#include "order/lowered_name_keys.hpp"

namespace qv {
namespace {

// Children of every node from the parent links (every node but the root,
// removed ones included), as offsets into one list; both live in the
// caller's scratch.
struct ChildTable {
  std::span<uint32_t> begin;  // node id -> first position; one past the last node at the end
  std::span<NodeId> ids;
  std::span<const NodeId> of(NodeId id) const { return {ids.data() + begin[id], ids.data() + begin[id + 1]}; }
  bool has_children(NodeId id) const { return begin[id + 1] != begin[id]; }
};

ChildTable child_table(std::span<const NodeRecord> nodes, std::span<uint32_t> scratch) {
  const size_t n = nodes.size();
  if (scratch.size() < path_groups_scratch(n)) fatal("path order scratch too small");
  ChildTable t;
  t.begin = scratch.first(n + 1);
  std::fill(t.begin.begin(), t.begin.end(), 0);
  auto has_parent = [&](NodeId id) { return nodes[id].parent < n && nodes[id].parent != id; };
  for (NodeId id = 1; id < n; ++id)
    if (has_parent(id)) ++t.begin[nodes[id].parent + 1];
  for (size_t i = 0; i < n; ++i) t.begin[i + 1] += t.begin[i];
  t.ids = scratch.subspan(n + 1, t.begin[n]);
  // Each parent's start moves on as its children are placed, ending at the
  // next parent's start; shifted back by one place afterwards.
  for (NodeId id = 1; id < n; ++id)
    if (has_parent(id)) t.ids[t.begin[nodes[id].parent]++] = id;
  std::memmove(t.begin.data() + 1, t.begin.data(), n * sizeof(uint32_t));
  t.begin[0] = 0;
  return t;
}

// One step of the walk: the sibling set of one (merged) folder.
struct Frame {
  std::vector<NodeId> nodes;   // sorted by (lowered name, id)
  std::vector<NodeId> blocks;  // folders with children, sorted by lowered name + "/"
  size_t next_node = 0, next_block = 0;
  NodeId last_emitted = kNoNode;
};

}  // namespace

PathGroups compute_path_groups(const Snapshot& s, std::span<uint32_t> scratch) {
  const std::span<const NodeRecord> nodes = s.nodes();
  const size_t n = nodes.size();
  PathGroups out;
  out.group.assign(n, 0);
  if (n == 0) return out;
  LoweredNameKeys keys(s.names(), append_path_component_key);
  for (NodeId id = 1; id < n; ++id) keys.add(nodes[id].name);
  keys.prepare();
  auto key = [&](NodeId id) { return keys.key(nodes[id].name); };
  auto compare_keys = [](LoweredNameKeys::Key a, bool a_slash, LoweredNameKeys::Key b, bool b_slash) {
    return LoweredNameKeys::compare(a, a_slash, b, b_slash);
  };
  ChildTable children = child_table(nodes, scratch);

  auto by_name = [&](NodeId a, NodeId b) {
    int c = compare_keys(key(a), false, key(b), false);
    return c != 0 ? c < 0 : a < b;
  };
  auto by_block = [&](NodeId a, NodeId b) {
    int c = compare_keys(key(a), true, key(b), true);
    return c != 0 ? c < 0 : a < b;
  };
  // Every folder's children in name order, side by side.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t id = r.begin(); id != r.end(); ++id) {
        NodeId* first = children.ids.data() + children.begin[id];
        NodeId* last = children.ids.data() + children.begin[id + 1];
        if (last - first >= 2) std::sort(first, last, by_name);
      }
    });
  });

  // The sibling set of the folders `folders` (equal lowered names).
  auto make_frame = [&](std::span<const NodeId> folders) {
    Frame f;
    for (NodeId folder : folders) {
      auto kids = children.of(folder);
      f.nodes.insert(f.nodes.end(), kids.begin(), kids.end());
    }
    if (folders.size() > 1) std::sort(f.nodes.begin(), f.nodes.end(), by_name);
    for (NodeId c : f.nodes)
      if (children.has_children(c)) f.blocks.push_back(c);
    std::sort(f.blocks.begin(), f.blocks.end(), by_block);
    return f;
  };

  uint32_t group = 0;
  out.group[kRootId] = group;  // the root's text is a prefix of every other
  std::vector<Frame> stack;
  stack.push_back(make_frame(std::span<const NodeId>(&kRootId, 1)));
  std::vector<NodeId> merged;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const bool node_left = f.next_node < f.nodes.size(), block_left = f.next_block < f.blocks.size();
    if (!node_left && !block_left) {
      stack.pop_back();
      continue;
    }
    // A name never equals a name followed by "/": the two never tie.
    if (node_left && (!block_left || compare_keys(key(f.nodes[f.next_node]), false,
                                                  key(f.blocks[f.next_block]), true) < 0)) {
      const NodeId id = f.nodes[f.next_node++];
      const bool same_text = f.last_emitted != kNoNode &&
                             compare_keys(key(f.last_emitted), false, key(id), false) == 0;
      out.group[id] = same_text ? group : ++group;
      f.last_emitted = id;
      continue;
    }
    // The descendants of the folders whose "<name>/" comes next, merged.
    merged.clear();
    merged.push_back(f.blocks[f.next_block++]);
    while (f.next_block < f.blocks.size() &&
           compare_keys(key(merged.front()), true, key(f.blocks[f.next_block]), true) == 0)
      merged.push_back(f.blocks[f.next_block++]);
    stack.push_back(make_frame(merged));
  }
  out.count = group + 1;
  return out;
}

}  // namespace qv
