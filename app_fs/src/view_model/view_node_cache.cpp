#include "app_fs/view_model/view_node_cache.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

uint64_t animated_size(const ViewNodeData& entry, MonotonicTime now) {
  const auto elapsed = now > entry.animation_start ? now - entry.animation_start : MonotonicTime::duration::zero();
  if (elapsed >= kChartAnimation) return entry.to_size;
  const float seconds =
      static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9f;
  const float p = 1.0f - std::min(1.0f, seconds * 2.0f);
  const float eased = 1.0f - p * p * p;
  const double from = static_cast<double>(entry.from_size), to = static_cast<double>(entry.to_size);
  const double value = from + (to - from) * static_cast<double>(eased);
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

}  // namespace qv

namespace qv {
namespace {

constexpr uint64_t kMaxDepth = 9;

// What the measure and the child test depend on.
struct Settings {
  ColumnMode column_mode;
  bool show_files;
  bool show_package_contents;
  bool show_allocated_size;
};

struct Measured {
  uint64_t measure;
  NodeId id;
};

// The chart's measure of nodes and its test of children.
class ChartRules {
 public:
  ChartRules(const Snapshot& snapshot, const Settings& settings, const GroupFilter* group_filter)
      : snapshot_(snapshot), settings_(settings) {
    if (group_filter && group_filter->present()) {
      grouped_ = true;
      grouping_ = compute_grouping(snapshot, *group_filter);
    }
  }

  uint64_t measure(NodeId id) const {
    const bool files = settings_.column_mode == ColumnMode::Files;
    if (grouped_) {
      if (!grouping_) return 0;
      const NodeStats s = grouping_->node_stats(snapshot_, id);
      return files ? s.files : settings_.show_allocated_size ? s.allocated : s.logical;
    }
    const NodeRecord& n = snapshot_.node(id);
    return files ? n.count : settings_.show_allocated_size ? snapshot_.allocated_size(id) : n.size;
  }

  // The children of `id` that show, largest measure first (stable).
  void shown_children(NodeId id, uint64_t min_size, std::vector<Measured>& out) const {
    out.clear();
    for (NodeId c : snapshot_.children(id)) {
      const uint32_t flags = snapshot_.flags(c);
      if (flags & flag::REMOVED) continue;
      if (!(flags & flag::FOLDER) && !settings_.show_files) continue;
      if (grouped_) {
        if (!grouping_ || !member(c, flags)) continue;
      } else if (!(flags & (flag::INHERITED_EXCLUDED | flag::COLLAPSE)) && !settings_.show_package_contents &&
                 (snapshot_.display_flags(c) & flag::INSIDE_COLLAPSED)) {
        continue;
      }
      const uint64_t m = measure(c);
      if (m < min_size) continue;
      out.push_back(Measured{m, c});
    }
    std::stable_sort(out.begin(), out.end(), [](const Measured& a, const Measured& b) { return a.measure > b.measure; });
  }

  uint64_t min_size(NodeId root) const {
    const double m = static_cast<double>(measure(root)) * 0.0001;
    return m >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(m);
  }

 private:
  // A member of the group: by category the class test; by extension a file
  // with an entry, or a folder holding such files.
  bool member(NodeId id, uint32_t flags) const {
    if (grouping_->group_of(snapshot_.nodes(), id)) return true;
    return (flags & flag::FOLDER) && grouping_->node_stats(snapshot_, id).files > 0;
  }

  const Snapshot& snapshot_;
  const Settings settings_;
  bool grouped_ = false;
  std::optional<NodeGrouping> grouping_;
};

}  // namespace

ViewNodeMap build_view_node_data(const Snapshot& snapshot, ColumnMode column_mode, bool show_files,
                                 bool show_package_contents, ColorMode color_mode, std::optional<NodeId> chart_focus,
                                 bool show_allocated_size, const GroupFilter& group_filter, MonotonicTime now) {
  ViewNodeMap out;
  const NodeId root = chart_focus.value_or(0);
  if (!snapshot.contains(root)) return out;
  const ChartRules rules(snapshot, {column_mode, show_files, show_package_contents, show_allocated_size},
                         &group_filter);
  ColorKeyCache keys = ColorKeyCache::for_snapshot(color_mode, snapshot);
  const uint64_t min_size = rules.min_size(root);

  // Depth first without recursion: a node's entry is made once all of its
  // shown children have theirs, so its children list names only entries.
  struct Frame {
    NodeId id;
    uint64_t depth;
    uint64_t measure;
    std::vector<Measured> children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{root, 0, rules.measure(root), {}});
  if (stack.back().depth < kMaxDepth) rules.shown_children(root, min_size, stack.back().children);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.children.size()) {
      const Measured c = f.children[f.next++];
      Frame child{c.id, f.depth + 1, c.measure, {}};
      if (child.depth < kMaxDepth) rules.shown_children(c.id, min_size, child.children);
      stack.push_back(std::move(child));
      continue;
    }
    ViewNodeData d;
    d.id = f.id;
    d.children.reserve(f.children.size());
    for (const Measured& c : f.children)
      if (out.contains(c.id)) d.children.push_back(c.id);
    const uint32_t flags = snapshot.flags(f.id);
    d.color_key = keys.node_color_key(snapshot, f.id);
    d.animation_start = now;
    d.to_size = f.measure;
    d.is_folder = flags & flag::FOLDER;
    d.hidden = flags & (flag::HIDDEN_NAME | flag::HIDDEN_INHERITED);
    out.emplace(f.id, std::move(d));
    stack.pop_back();
  }
  return out;
}

ChartPosition chart_contains_node(const Snapshot& snapshot, ColumnMode column_mode, bool show_files,
                                  bool show_package_contents, bool show_allocated_size, NodeId node) {
  if (node == 0) return {true, 0};
  if (!snapshot.contains(node)) return {};
  std::vector<NodeId> path{node};
  for (NodeId at = node; snapshot.node(at).parent != at;) {
    at = snapshot.node(at).parent;
    path.push_back(at);
    if (path.size() > kMaxDepth + 1) return {};
  }
  if (path.back() != 0) return {};
  const ChartRules rules(snapshot, {column_mode, show_files, show_package_contents, show_allocated_size}, nullptr);
  const uint64_t min_size = rules.min_size(0);
  std::vector<Measured> shown;
  uint64_t position = 0;
  for (size_t i = path.size() - 1; i > 0; --i) {
    rules.shown_children(path[i], min_size, shown);
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const Measured& m) { return m.id == path[i - 1]; });
    if (it == shown.end()) return {};
    const uint64_t index = static_cast<uint64_t>(it - shown.begin());
    position = position > std::numeric_limits<uint64_t>::max() - index ? std::numeric_limits<uint64_t>::max()
                                                                        : position + index;
  }
  return {true, position};
}

}  // namespace qv
