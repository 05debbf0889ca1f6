/*
 * Maps input and elapsed time to chart decisions without keeping state: each function works from
 * its arguments, and the caller applies the result. Arrow keys step through the chart data's
 * sibling order and the snapshot's parent links; a key with nowhere to go gives an empty move, not
 * an error.
 */
#include "fscharts/chart_navigation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fstree/snapshot.hpp"

namespace qv {

ChartZoom chart_zoom_gesture(float z, float y) {
  if (z > 1.05f) return ChartZoom::In;
  if (z < 0.95f) return y > 2 ? ChartZoom::In : ChartZoom::Out;
  if (y > 2) return ChartZoom::In;
  if (y < -2) return ChartZoom::Out;
  return ChartZoom::None;
}

ChartKeyMove chart_arrow_move(const Snapshot& snapshot, const ViewNodeMap& nodes, NodeId chart_root, NodeId s,
                              ChartArrows keys) {
  using Kind = ChartKeyMove::Kind;
  if (!keys.left && !keys.right && !keys.up && !keys.down) return {};
  if (!snapshot.contains(s)) return {};
  auto first_child = [&](NodeId n) -> ChartKeyMove {
    const auto it = nodes.find(n);
    if (it == nodes.end() || it->second.children.empty()) return {};
    return {Kind::Select, it->second.children.front()};
  };
  const NodeId parent = snapshot.node(s).parent;
  if (parent == s) {
    if (keys.down && !keys.left && !keys.right && !keys.up) return first_child(s);
    return {};
  }
  if (keys.left || keys.right) {
    const auto p = nodes.find(parent);
    if (p == nodes.end()) return {};
    const auto& siblings = p->second.children;
    const auto at = std::find(siblings.begin(), siblings.end(), s);
    if (at == siblings.end()) return {};
    // Left on the first sibling falls through, so with both keys down Right still gets its turn;
    // Up and Down are not tried after either.
    if (keys.left && at != siblings.begin()) return {Kind::Select, *(at - 1)};
    if (keys.right && at + 1 != siblings.end()) return {Kind::Select, *(at + 1)};
    return {};
  }
  if (keys.up) {
    if (parent == chart_root) return {Kind::UpFromChart, chart_root};
    // Climbs to check that the parent lies in the chart. From the chart root itself the climb
    // starts above it, ends at the self-parented snapshot root and gives no move.
    for (NodeId at = parent;; at = snapshot.node(at).parent) {
      if (at == chart_root) return {Kind::Select, parent};
      if (snapshot.node(at).parent == at) return {};
    }
  }
  return first_child(s);
}

RingPointer ring_pointer(ChartPoint center, ChartPoint pointer) {
  const float two_pi = 2 * std::numbers::pi_v<float>;
  const float dx = pointer.x - center.x, dy = pointer.y - center.y;
  // atan2 counts from 3 o'clock, clockwise because y grows downwards, so a quarter turn is added:
  // up-left gives −3π/4 + π/2 = −π/4, which becomes 7π/4.
  float angle = std::fmod(std::atan2(dy, dx) + std::numbers::pi_v<float> / 2, two_pi);
  if (angle < 0) angle += two_pi;
  return {angle, std::hypot(dx, dy)};
}

TransitionFrame treemap_transition_frame(std::chrono::nanoseconds elapsed, ChartRect area, ChartRect cell,
                                         bool zoom_out) {
  if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds(0);
  TransitionFrame f;
  if (elapsed >= kZoomTransition || !(cell.width() > 0) || !(cell.height() > 0)) {
    f.moving = area;
    return f;
  }
  const float t = std::min(1.0f, static_cast<float>(static_cast<double>(elapsed.count()) / 1e9 / 0.45));
  // Both halves meet at 0.5. A quarter of the way, at 112.5 ms, e is 4 × 0.25³ = 0.0625, so a zoom
  // in has covered 6.25% of the path from cell to area.
  const float e = t < 0.5f ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3.0f) / 2;
  auto mix = [](const ChartRect& a, const ChartRect& b, float k) {
    return ChartRect{a.x0 * k + b.x0 * (1 - k), a.y0 * k + b.y0 * (1 - k), a.x1 * k + b.x1 * (1 - k),
                     a.y1 * k + b.y1 * (1 - k)};
  };
  f.animating = true;
  f.progress = e;
  f.moving = zoom_out ? mix(cell, area, e) : mix(area, cell, e);
  return f;
}

}  // namespace qv
