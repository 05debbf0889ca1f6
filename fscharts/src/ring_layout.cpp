/*
 * Divides the chart into rings and walks the node data to give each node its arc. The level count
 * comes first, from a depth walk over the target sizes and, when an instant is given, the earlier
 * sizes too; it fixes the radii, which the segment walk then reads to place each arc. Both walks
 * use an explicit stack instead of recursion. They share the minimum-sweep rule and must keep it
 * in step, or rings would be reserved that stay empty.
 */
#include "fscharts/ring_layout.hpp"

#include "fscharts/chart_colors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace qv {
namespace {

// Holds at the maximum instead of wrapping, since a wrapped sum would be smaller than its parts
// and spoil the shares.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The band of level d: the 0.75-pixel gap between levels, and the 2-pixel
// inset where the band is wide enough to take it.
std::pair<float, float> band(const std::vector<float>& radii, uint64_t d) {
  float inner = d < radii.size() ? radii[d] : 0.0f;
  float outer = d + 1 < radii.size() ? radii[d + 1] : (radii.empty() ? 0.0f : radii.back());
  if (d > 0) {
    inner += 0.75f, outer -= 0.75f;
    // Level 1 between radii 100 and 130 becomes 100.75 to 129.25, then 102.75 to 127.25; a band of
    // 5.5 pixels or less keeps only the gap.
    if (inner + 2 < outer - 2) inner += 2, outer -= 2;
  } else {
    outer -= 0.75f;
  }
  return {inner, outer};
}

struct NodeStep {
  NodeId node;
  uint64_t depth;
  uint64_t color_index;
  float start, sweep;
};

// Depth walk shared by both visible-depth forms; `size` gives the size a
// node counts with.
template <class Size>
uint64_t deepest(const ViewNodeMap& nodes, NodeId node, uint64_t depth, float sweep, Size size) {
  uint64_t result = depth;
  std::vector<NodeStep> stack{{node, depth, 0, 0, sweep}};
  while (!stack.empty()) {
    const NodeStep p = stack.back();
    stack.pop_back();
    const auto it = nodes.find(p.node);
    if (it == nodes.end()) continue;
    result = std::max(result, p.depth);
    // A narrow arc still counts at its own depth; only its children are cut. A start at depth 0 is
    // exempt.
    if (p.depth > 0 && p.sweep < kMinParentSweep) continue;
    const uint64_t own = size(it->second);
    if (own == 0 || it->second.children.empty()) continue;
    for (NodeId child : it->second.children) {
      const auto c = nodes.find(child);
      if (c == nodes.end()) continue;
      const float share = static_cast<float>(size(c->second)) / static_cast<float>(own) * p.sweep;
      stack.push_back(NodeStep{child, p.depth + 1, 0, 0, share});
    }
  }
  return result;
}

}  // namespace

bool RingSegment::hit(float angle, float dist) const {
  if (!(dist >= inner_radius && dist < outer_radius)) return false;
  const float end = start_angle + sweep;
  if (end <= kFullCircle) return angle >= start_angle && angle <= end;
  // An arc from 6.0 with sweep 0.5 ends at 6.5, so it also covers angles up to about 0.217 past 12
  // o'clock.
  return angle >= start_angle || angle <= end - kFullCircle;
}

uint64_t RingLayout::visible_depth(const ViewNodeMap& nodes, NodeId node, uint64_t depth, float sweep) {
  return deepest(nodes, node, depth, sweep, [](const ViewNodeData& d) { return d.to_size; });
}

uint64_t RingLayout::visible_depth_previous(const ViewNodeMap& nodes, MonotonicTime now, NodeId node, uint64_t depth,
                                            float sweep) {
  return deepest(nodes, node, depth, sweep, [now](const ViewNodeData& d) {
    if (d.from_size == d.to_size) return d.to_size;
    if (now >= d.animation_start && now - d.animation_start >= kChartAnimation) return d.to_size;
    return d.from_size;
  });
}

std::optional<RingLayout> RingLayout::build(const RingLayoutInputs& in) {
  if (!(in.radius > 10.0f)) return std::nullopt;
  const ViewNodeMap& nodes = *in.nodes;
  RingLayout out;
  const float level_limit = std::floor(in.radius / 10.0f);
  // Converting a float of 2^64 or more to uint64_t is undefined, so huge radii take the maximum. A
  // radius above 10 makes the limit at least 1, so `limit - 1` below cannot wrap.
  const uint64_t limit = level_limit >= 18446744073709551616.0f ? std::numeric_limits<uint64_t>::max()
                                                                  : static_cast<uint64_t>(level_limit);
  uint64_t deepest_level = visible_depth(nodes, in.root, 0, kFullCircle);
  if (in.now) deepest_level = std::max(deepest_level, visible_depth_previous(nodes, *in.now, in.root, 0, kFullCircle));
  const uint64_t n = std::min(limit - 1, deepest_level);
  out.levels = n;

  // Inner levels get wider bands: for n = 2 and radius 534 the weights 3, 2, 1 of 6 give radii 0,
  // 267, 445 and 534.
  float total_weight = 0;
  for (uint64_t k = 0; k <= n; ++k) total_weight += static_cast<float>(n + 1 - k);
  out.radii.reserve(n + 2);
  out.radii.push_back(0);
  float acc = 0;
  for (uint64_t k = 0; k <= n; ++k) {
    acc += static_cast<float>(n + 1 - k) * in.radius / total_weight;
    out.radii.push_back(acc);
  }
  // Pins the rim to the radius, which the float sum may miss slightly.
  out.radii.back() = in.radius;
  out.center_radius = out.radii[1] - 0.75f;
  if (out.center_radius - 2 > 2) out.center_label_radius = out.center_radius - 2;

  const bool by_key = in.palette_mode != 0;
  auto entry = palette_entry;
  if (const auto root = nodes.find(in.root); root != nodes.end())
    out.center_color = in.palette->ring_color(by_key, entry(root->second), in.color_index, 0);

  // Pending work in drawing order (popped from the back): a node with its
  // subtree, or a remainder segment already measured.
  using Step = std::variant<NodeStep, RingSegment>;
  std::vector<Step> stack{NodeStep{in.root, 0, in.color_index, 0, kFullCircle}};
  std::vector<Step> children;
  while (!stack.empty()) {
    Step step = std::move(stack.back());
    stack.pop_back();
    if (auto* rest = std::get_if<RingSegment>(&step)) {
      out.segments.push_back(*rest);
      continue;
    }
    const NodeStep p = std::get<NodeStep>(step);
    if (p.depth > n || !(p.sweep > 0)) continue;
    const auto it = nodes.find(p.node);
    if (it == nodes.end()) continue;
    const ViewNodeData& data = it->second;
    const auto [inner, outer] = band(out.radii, p.depth);
    if (inner >= outer) continue;
    // Arc length is radius times sweep: at outer radius 500 a sweep of 0.003 is 1.5 pixels, so the
    // node goes with its whole subtree.
    if (outer * p.sweep <= 2) continue;
    out.segments.push_back(RingSegment{p.node, p.depth, inner, outer, p.start, p.sweep,
                                       in.palette->ring_color(by_key, entry(data), p.color_index, p.depth)});
    if (p.depth == n) continue;
    if (p.depth > 0 && p.sweep < kMinParentSweep) continue;
    const uint64_t size = in.size_of(data);
    if (size == 0 || data.children.empty()) continue;

    struct Item {
      std::optional<NodeId> node;
      uint64_t size;
    };
    std::vector<Item> items;
    uint64_t sum = 0;
    for (NodeId child : data.children) {
      const auto c = nodes.find(child);
      if (c == nodes.end()) continue;
      const uint64_t child_size = in.size_of(c->second);
      if (child_size == 0) continue;
      items.push_back(Item{child, child_size});
      sum = saturating_add(sum, child_size);
    }
    // The remainder goes last so the children's indices, which pick their colours, are
    // undisturbed. A parent of 100 with children 60 and 30 gets a remainder of 10; children
    // totalling 120 leave none and share 120 instead.
    if (size > sum) items.push_back(Item{std::nullopt, size - sum});
    const float whole = static_cast<float>(std::max(size, sum));

    children.clear();
    uint64_t cumulative = 0;
    for (uint64_t k = 0; k < items.size(); ++k) {
      // Both edges come from running integer totals, so rounding does not build up from arc to
      // arc. Items 60, 30, 10 in an arc from 1.0 with sweep 2.0 start at 1.0, 2.2 and 2.8.
      const uint64_t next = saturating_add(cumulative, items[k].size);
      const float before = static_cast<float>(cumulative) / whole, after = static_cast<float>(next) / whole;
      const float sweep = (after - before) * p.sweep;
      const float start = before * p.sweep + p.start;
      cumulative = next;
      if (!(sweep > 0)) continue;
      if (items[k].node) {
        children.push_back(NodeStep{*items[k].node, p.depth + 1, p.color_index + k, start, sweep});
        continue;
      }
      const auto [ri, ro] = band(out.radii, p.depth + 1);
      if (ri >= ro || ro * sweep <= 2) continue;
      children.push_back(RingSegment{std::nullopt, p.depth + 1, ri, ro, start, sweep,
                                     mix_color(in.palette->fallback, in.palette->target, 0)});
    }
    // Reversed, so the first child is popped next and its whole subtree precedes its siblings,
    // which keeps the segments depth first.
    stack.insert(stack.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
  }
  return out;
}

}  // namespace qv
