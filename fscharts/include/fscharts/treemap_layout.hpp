#pragma once
// The treemap layout: nested rectangles whose areas follow the sizes of the
// chart data, divided by the squarified method, with a 2-pixel margin around
// every cell and a header strip carrying a folder's name where it fits.
// Draws nothing: every cell goes, parents before children, to a visitor.
//
// A pass keeps no state; any thread may run one over data it may read (the
// caller holds the snapshot's read lock for the whole pass). Cells and
// subtrees under 4 pixels are cut off before any work below them, so a pass
// costs what the area can show, not what the snapshot holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/theme/theme_visuals.hpp"
#include "app_fs/view_model/chart_rect.hpp"
#include "app_fs/view_model/view_node_cache.hpp"
#include "fscharts/function_ref.hpp"

namespace qv {

class Snapshot;

// One drawn cell, as the visitor gets it.
struct TreemapCell {
  const ViewNodeData* data = nullptr;
  uint64_t depth = 0;        // 0 for the root of the pass
  uint64_t color_index = 0;  // palette position in Folder mode
  ChartRect rect;            // layout coordinates, before the 2-pixel inset
  ChartRect screen_rect;     // rect mapped to the screen
  std::optional<std::string> label;  // the node's name, only with a header
  ChartRect header_rect;             // screen; meaningful with a label
  ChartPoint label_pos;              // screen top-left of the label
  NodeId node = 0;
  ui::Color fill;
  ui::Color outline_color;
};

struct TreemapItem {
  NodeId node = 0;
  uint64_t color_index = 0;
  float weight = 0;
};

struct PlacedItem {
  TreemapItem item;
  ChartRect rect;
};

enum class StripOrientation : uint8_t { Horizontal, Vertical };

struct StripPlacement {
  std::vector<PlacedItem> placed;
  float worst_ratio = 0;
  ChartRect remaining;
};

// The label height of a text as the caller will draw it.
using MeasureLabel = FunctionRef<float(std::string_view)>;
// Called per drawn cell; true stops the whole pass.
using VisitCell = FunctionRef<bool(const TreemapCell&)>;

struct TreemapLayout {
  std::optional<MonotonicTime> now;  // animated sizes at this instant; to_size without
  const Snapshot* snapshot = nullptr;  // names of the labels
  const ViewNodeMap* nodes = nullptr;
  const ui::Palette* palette = nullptr;
  std::array<ui::Color, 2> outline_colors{};  // normal, hidden
  std::optional<ScreenMapping> mapping;       // layout to screen; identity without
  uint8_t palette_mode = 0;                   // 0 Folder, 1 Category, 2 Extension
  bool include_root = false;                  // the root is inset, may get a header and is visited

  // Lays out `node` in `rect` (layout coordinates) and everything below it,
  // visiting each drawn cell depth first. True when a visitor call returned
  // true (the pass stopped there). Children share their parent's area by
  // max(parent size, sum of the kept children), so children that outweigh
  // their parent never overlap. Label texts decode bad UTF-8 as U+FFFD.
  bool layout_node(ChartRect rect, NodeId node, uint64_t depth, uint64_t color_index, MeasureLabel measure_label,
                   VisitCell visit_cell) const;

  // The node's size at the pass's instant.
  uint64_t size_of(const ViewNodeData& data) const { return now ? animated_size(data, *now) : data.to_size; }
};

// The cell rectangle (layout coordinates, before the inset) of `wanted` in
// the layout of `root` over `area`, as the view lays it out at `now`
// (children fill the area; root colour index 0); none when the node gets
// no cell. The zoom transitions start and end at it.
std::optional<ChartRect> find_treemap_cell(const TreemapLayout& view_layout, ChartRect area, NodeId root,
                                           NodeId wanted, MeasureLabel measure_label);

// The squarified division of `rect` among the items by weight / total. The
// items are taken largest first (stable); items left once the free rectangle
// is under 4 pixels get no rectangle.
std::vector<PlacedItem> squarify(ChartRect rect, std::vector<TreemapItem> items, float total);

// Places one row into `free` along its top or its left edge, whichever gives
// the smaller worst aspect ratio (the top on a tie), and shrinks `free`.
void squarify_row(std::vector<PlacedItem>& out, const std::vector<TreemapItem>& row, float row_sum, ChartRect& free,
                  float total, float area);

// One orientation of squarify_row.
StripPlacement place_strip(const std::vector<TreemapItem>& row, ChartRect free, StripOrientation orientation,
                           float row_sum, float total, float area);

}  // namespace qv
