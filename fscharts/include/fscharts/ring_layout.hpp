#pragma once
// The ring chart layout: the chart root as a disc in the middle and its
// descendants as concentric rings, one per tree level, each node an arc of
// its level in proportion to its share of its parent. Angles are radians
// from 12 o'clock, growing clockwise on screen; the full circle is 2π.
//
// A layout is a plain value computed from scratch; any thread may build one
// over data it may read. Work is bounded by the geometry: a subtree whose
// outer arc is 2 pixels or shorter is dropped, arcs under 0.08 radians get
// no children, and there are at most radius / 10 levels.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_fs/theme/theme_visuals.hpp"
#include "app_fs/view_model/view_node_cache.hpp"

namespace qv {

inline constexpr float kFullCircle = 6.2831855f;
// Arcs narrower than this get no children.
inline constexpr float kMinParentSweep = 0.08f;

struct RingSegment {
  std::optional<NodeId> node;  // none: the part of a folder its shown children leave
  uint64_t depth = 0;          // 0: the root's disc
  float inner_radius = 0, outer_radius = 0;
  float start_angle = 0, sweep = 0;  // the end may pass 2π
  ui::Color color;

  // Whether the point at `angle` (reduced to 0..2π) and distance `dist`
  // from the centre lies on this segment: inner <= dist < outer, and the
  // angle in the arc (arcs that pass 12 o'clock wrap).
  bool hit(float angle, float dist) const;
};

struct RingLayoutInputs {
  std::optional<MonotonicTime> now;  // animated sizes at this instant; to_size without
  const ViewNodeMap* nodes = nullptr;
  const ui::Palette* palette = nullptr;
  uint8_t palette_mode = 0;  // 0 Folder, 1 Category, 2 Extension
  NodeId root = 0;
  uint64_t color_index = 0;  // the root's palette position
  float radius = 0;          // outer radius of the whole chart

  uint64_t size_of(const ViewNodeData& data) const { return now ? animated_size(data, *now) : data.to_size; }
};

struct RingLayout {
  std::vector<float> radii;  // level boundaries from the centre: 0, …, radius
  std::vector<RingSegment> segments;  // depth first; the root's first
  std::optional<float> center_label_radius;  // center_radius − 2 when above 2
  uint64_t levels = 0;                       // deepest level drawn (root 0)
  float center_radius = 0;                   // radii[1] − 0.75
  ui::Color center_color;                    // transparent when the root has no data

  // Nothing for a radius of 10 or less (or not a number). Children share
  // their parent's arc by max(parent size, sum of the shown children); a
  // larger parent gets a remainder segment in the palette's fallback colour.
  static std::optional<RingLayout> build(const RingLayoutInputs& in);

  // The deepest level the subtree reaches under the 0.08-radian rule, with
  // the target sizes, and with the sizes before a running size animation.
  static uint64_t visible_depth(const ViewNodeMap& nodes, NodeId node, uint64_t depth, float sweep);
  static uint64_t visible_depth_previous(const ViewNodeMap& nodes, MonotonicTime now, NodeId node, uint64_t depth,
                                         float sweep);
};

}  // namespace qv
