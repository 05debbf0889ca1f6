#include "app_fs/view_model/tree_rows.hpp"

#include <algorithm>

#include "app_fs/search_state.hpp"
#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

ViewFilter children_filter(const ViewInputs& in) {
  return ViewFilter{in.group_filter, in.show_files, in.show_folders, in.show_hidden, in.show_collapsed(), false,
                    in.errors_only};
}

SortKey frame_sort_key(const ViewInputs& in) { return search_sort_key(in.sort_column); }

SortDirection frame_sort_direction(const ViewInputs& in) {
  return in.sort_descending ? SortDirection::descending : SortDirection::ascending;
}

void regroup_sort_ids(const Snapshot& snapshot, const ViewFilter& filter, std::vector<NodeId>& ids, SortKey key,
                      SortDirection direction) {
  if (!filter.group_filter.present() || ids.size() < 2) return;
  if (key != SortKey::size && key != SortKey::files && key != SortKey::folders) return;
  const std::optional<NodeGrouping> grouping = compute_grouping(snapshot, filter.group_filter);
  if (!grouping) return;
  std::vector<std::pair<uint64_t, size_t>> order(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const NodeStats s = grouping->node_stats(snapshot, ids[i]);
    const uint64_t total = key == SortKey::size ? s.logical : key == SortKey::files ? s.files : s.folders;
    order[i] = {direction == SortDirection::ascending ? total : ~total, i};
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NodeId> sorted(ids.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = ids[order[i].second];
  ids = std::move(sorted);
}

std::vector<NodeKey> view_children(const ViewFrame& frame, NodeKey key) {
  std::vector<NodeKey> out;
  if (key.is_empty()) return out;
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return out;
  const ViewInputs& in = frame.inputs;
  const SortKey sort = frame_sort_key(in);
  const SortDirection direction = frame_sort_direction(in);
  std::vector<NodeId> ids = s->sorted_children(key.node, in.show_files, in.show_folders, in.show_hidden, sort, direction);
  const ViewFilter filter = children_filter(in);
  NodeGrouping::filter_ids(filter, *s, ids);
  regroup_sort_ids(*s, filter, ids, sort, direction);
  out.reserve(ids.size());
  for (NodeId id : ids) out.push_back(NodeKey{id, key.source});
  return out;
}

bool has_visible_children(const ViewFrame& frame, NodeKey key) {
  if (key.is_empty()) return false;
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return false;
  const uint32_t flags = s->node(key.node).flags;
  // Files first, from their flags: only expanded archives have members.
  if (!(flags & (flag::FOLDER | flag::EXPANDED_ARCHIVE))) return false;
  const bool show_collapsed = frame.inputs.show_collapsed();
  if (!show_collapsed && (flags & flag::COLLAPSE)) return false;
  const bool show_files = frame.inputs.show_files;
  for (NodeId c : s->children(key.node)) {
    const uint32_t f = s->node(c).flags;
    if (f & flag::REMOVED) continue;
    if (!(f & flag::FOLDER) && !show_files) continue;
    if (!show_collapsed && inside_collapsed_folder(*s, c)) continue;
    return true;
  }
  return false;
}

std::optional<NodeKey> parent_key(const ViewFrame& frame, NodeKey key) {
  if (key.is_empty() || key.node == kRootId) return std::nullopt;
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return std::nullopt;
  return NodeKey{s->node(key.node).parent, key.source};
}

void FrameRowSource::append_children(const NodeKey& key, std::vector<NodeKey>& out) const {
  std::vector<NodeKey> children = view_children(frame_, key);
  out.insert(out.end(), children.begin(), children.end());
}

FlatRows<NodeKey> build_tree_rows(const ViewFrame& frame, const TreeState& state, const std::atomic<bool>* cancel) {
  const std::vector<NodeKey> roots = frame.roots();
  const FrameRowSource source(frame);
  return flatten_rows<NodeKey, NodeKeyHash>(std::span<const NodeKey>(roots), source, state, cancel);
}

void reveal_node_in_tree(const ViewFrame& frame, TreeState& state, NodeKey key) {
  const Snapshot* s = frame.snapshot(key.source);
  for (size_t steps = 0;; ++steps) {
    state.set_expanded(key, 1);
    if (key.node == kRootId || s == nullptr || !s->contains(key.node)) return;
    const NodeId parent = s->node(key.node).parent;
    if (parent == key.node || steps > s->node_count()) return;
    key.node = parent;
  }
}

void expand_subtree_in(const ViewFrame& frame, TreeState::ExpandedMap& expanded, NodeKey key, uint8_t value,
                       const std::atomic<bool>* cancel) {
  std::vector<NodeKey> pending{key};
  for (size_t visited = 0; !pending.empty(); ++visited) {
    if (cancel != nullptr && (visited & 0x3ff) == 0 && cancel->load(std::memory_order_relaxed)) return;
    const NodeKey k = pending.back();
    pending.pop_back();
    expanded[k] = value;
    const Snapshot* s = frame.snapshot(k.source);
    if (s == nullptr) continue;
    const std::vector<NodeKey> children = view_children(frame, k);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (!it->is_empty() && (s->node(it->node).flags & flag::FOLDER)) pending.push_back(*it);
  }
}

void expand_subtree_rows(const ViewFrame& frame, TreeState& state, NodeKey key, uint8_t value) {
  // Copy-on-write as set_expanded does, once for the whole walk.
  if (state.expanded.use_count() > 1) state.expanded = std::make_shared<TreeState::ExpandedMap>(*state.expanded);
  state.cached_rows.reset();
  expand_subtree_in(frame, *state.expanded, key, value);
}

void collect_visible_rows(const ViewFrame& frame, const TreeState::ExpandedMap& expanded, NodeKey key,
                          std::vector<NodeKey>& out) {
  struct Level {
    std::vector<NodeKey> keys;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{view_children(frame, key), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.keys.size()) {
      stack.pop_back();
      continue;
    }
    const NodeKey child = level.keys[level.next++];
    out.push_back(child);
    auto it = expanded.find(child);
    if (it != expanded.end() && it->second != 0) stack.push_back(Level{view_children(frame, child), 0});
  }
}

}  // namespace qv
