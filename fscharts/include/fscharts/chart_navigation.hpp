#pragma once
// What the treemap and ring chart views make of gestures and keys, as plain
// decisions the views then carry out: the wheel and zoom input, the arrow
// keys over the chart data, the pointer's angle on the ring, and the
// geometry of the treemap's zoom transition.
//
// Pure functions; the caller holds the snapshot's read lock.

#include <chrono>
#include <cstdint>
#include <optional>

#include "app_fs/view_model/chart_rect.hpp"
#include "app_fs/view_model/view_node_cache.hpp"

namespace qv {

class Snapshot;

enum class ChartZoom : uint8_t { None, In, Out };

// z: this frame's zoom factor (1 without one); y: its vertical scroll.
// z > 1.05 zooms in; z < 0.95 zooms in when y > 2, else out; otherwise
// y > 2 zooms in, y < −2 out.
ChartZoom chart_zoom_gesture(float zoom_factor, float scroll_y);

struct ChartArrows {
  bool left = false, right = false, up = false, down = false;
};

struct ChartKeyMove {
  enum class Kind : uint8_t {
    None,
    Select,       // select `node`
    UpFromChart,  // Up on a child of the chart root: the view leaves the chart one level
  };
  Kind kind = Kind::None;
  NodeId node = 0;
  friend bool operator==(const ChartKeyMove&, const ChartKeyMove&) = default;
};

// The arrow keys on the selected node `s`, siblings in the order of the
// chart data (largest first). At the snapshot root only Down alone acts.
// Left (before Right) moves to the previous sibling and Right to the next;
// otherwise Up goes to the parent while it lies in the chart (a child of
// the chart root gives UpFromChart) and Down to the first child.
ChartKeyMove chart_arrow_move(const Snapshot& snapshot, const ViewNodeMap& nodes, NodeId chart_root, NodeId s,
                              ChartArrows keys);

// The pointer relative to the ring's centre: the angle from 12 o'clock,
// clockwise, in 0..2π, and the distance.
struct RingPointer {
  float angle = 0;
  float dist = 0;
};
RingPointer ring_pointer(ChartPoint center, ChartPoint pointer);

// How long the treemap's zoom transition runs.
inline constexpr std::chrono::milliseconds kZoomTransition{450};

// One frame of a zoom transition `elapsed` after its start (negative counts
// as 0): animating while under 0.45 s and the cell is not empty; the eased
// progress (cubic in and out) and the rectangle the zoomed chart is drawn
// onto: from the cell to the area when zooming in, the reverse when out.
struct TransitionFrame {
  bool animating = false;
  float progress = 1;
  ChartRect moving;
};
TransitionFrame treemap_transition_frame(std::chrono::nanoseconds elapsed, ChartRect area, ChartRect cell_rect,
                                         bool zoom_out);

}  // namespace qv
