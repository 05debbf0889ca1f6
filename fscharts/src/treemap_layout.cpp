/*
 * Lays out a tree of sizes as nested rectangles. layout_node walks the tree with its own stack,
 * hands each visible cell to a visitor, and passes the children's sizes to squarify, which groups
 * them into rows and has squarify_row place each row in the space still free. Layout happens in
 * the caller's coordinates, while an optional mapping gives the screen rectangles that decide
 * whether a cell is big enough to show. find_treemap_cell reuses the same walk to locate one node.
 */
#include "fscharts/treemap_layout.hpp"

#include <algorithm>
#include <limits>

#include "fscharts/chart_colors.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

constexpr float kMinCell = 4;
// Taken off once when a child's slot becomes its cell and again before the cell's own content, so
// a slot from 0 to 100 gives a cell from 2 to 98 with content from 4 to 96.
constexpr float kInset = 2;
constexpr float kInf = std::numeric_limits<float>::infinity();

// The negated comparisons also count a NaN side as too small.
bool too_small(const ChartRect& r) { return !(r.width() >= kMinCell) || !(r.height() >= kMinCell); }

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The worst aspect ratio of a row with the given area sum along `side`.
float worst(float smallest, float largest, float sum, float side) {
  // A row without area counts as infinitely bad, so squarify lets the next item join it.
  if (sum <= 0) return kInf;
  const float side2 = side * side, sum2 = sum * sum;
  return std::max(sum2 / (side2 * std::max(smallest, 1.0f)), largest * side2 / sum2);
}

// A cell waiting to be laid out. Its rect is in layout coordinates, not screen ones.
struct Pending {
  ChartRect rect;
  NodeId node;
  uint64_t depth;
  uint64_t color_index;
};

}  // namespace

// Lays the row along one edge of the free space. row_sum is an area, so dividing it by the edge's
// length gives the strip's thickness; weights are scaled to areas by area / total.
StripPlacement place_strip(const std::vector<TreemapItem>& row, ChartRect free, StripOrientation orientation,
                           float row_sum, float total, float area) {
  StripPlacement out;
  out.remaining = free;
  const bool horizontal = orientation == StripOrientation::Horizontal;
  const float t = row_sum / (horizontal ? free.width() : free.height());
  if (!(t > 0)) {
    out.worst_ratio = kInf;
    return out;
  }
  out.placed.reserve(row.size());
  float pos = horizontal ? free.x0 : free.y0;
  for (size_t j = 0; j < row.size(); ++j) {
    // The last item runs to the edge of the free space, so rounding errors in the lengths leave no
    // sliver.
    const bool last = j + 1 == row.size();
    const float length = area * row[j].weight / total / t;
    ChartRect r;
    if (horizontal) {
      r = {pos, free.y0, last ? free.x1 : pos + length, free.y0 + t};
      pos = r.x1;
    } else {
      r = {free.x0, pos, free.x0 + t, last ? free.y1 : pos + length};
      pos = r.y1;
    }
    const float w = std::max(r.width(), 1.0f), h = std::max(r.height(), 1.0f);
    out.worst_ratio = std::max(out.worst_ratio, std::max(w / h, h / w));
    out.placed.push_back(PlacedItem{row[j], r});
  }
  out.remaining = horizontal ? ChartRect{free.x0, free.y0 + t, free.x1, free.y1}
                             : ChartRect{free.x0 + t, free.y0, free.x1, free.y1};
  return out;
}

// Tries the row both ways and keeps the squarer result, horizontal on a tie. With 200 by 100 free
// and a lone item worth 10000, a horizontal strip is 200 by 50 (ratio 4) and a vertical one 100 by
// 100 (ratio 1), so vertical wins and free shrinks to the right half.
void squarify_row(std::vector<PlacedItem>& out, const std::vector<TreemapItem>& row, float row_sum, ChartRect& free,
                  float total, float area) {
  if (!(row_sum > 0)) return;
  StripPlacement h = place_strip(row, free, StripOrientation::Horizontal, row_sum, total, area);
  StripPlacement v = place_strip(row, free, StripOrientation::Vertical, row_sum, total, area);
  StripPlacement& kept = v.worst_ratio < h.worst_ratio ? v : h;
  out.insert(out.end(), kept.placed.begin(), kept.placed.end());
  free = kept.remaining;
}

std::vector<PlacedItem> squarify(ChartRect rect, std::vector<TreemapItem> items, float total) {
  std::vector<PlacedItem> out;
  if (!(total > 0)) return out;
  const float area = rect.width() * rect.height();
  if (!(area > 0) || items.empty()) return out;
  // Largest first is what lets the greedy rows come out near square. The stable sort keeps equal
  // weights in the children's order, so the picture does not change between runs.
  std::stable_sort(items.begin(), items.end(),
                   [](const TreemapItem& a, const TreemapItem& b) { return a.weight > b.weight; });
  out.reserve(items.size());
  ChartRect free = rect;
  std::vector<TreemapItem> row;
  float row_sum = 0, smallest = 0, largest = 0;
  size_t i = 0;
  while (i < items.size()) {
    // free only shrinks when a row is placed, and the row is then empty, so stopping here drops
    // just the smaller items not yet started.
    if (too_small(free)) return out;
    const float a = area * items[i].weight / total;
    if (row.empty()) {
      row.push_back(items[i]);
      row_sum = a, smallest = a, largest = a;
      ++i;
      continue;
    }
    const float side = std::min(free.width(), free.height());
    const float now_worst = worst(smallest, largest, row_sum, side);
    const float with_next = worst(std::min(smallest, a), std::max(largest, a), row_sum + a, side);
    // The item joins as long as the row's worst ratio gets no worse. Otherwise the row is placed
    // and i stays put, so the same item opens the next row.
    if (now_worst >= with_next) {
      row.push_back(items[i]);
      row_sum += a, smallest = std::min(smallest, a), largest = std::max(largest, a);
      ++i;
    } else {
      squarify_row(out, row, row_sum, free, total, area);
      row.clear();
      row_sum = 0;
    }
  }
  if (!row.empty()) squarify_row(out, row, row_sum, free, total, area);
  return out;
}

// Returns true only if the visitor stopped the walk. Nodes absent from the map are skipped along
// with their subtrees.
bool TreemapLayout::layout_node(ChartRect rect, NodeId node, uint64_t depth, uint64_t color_index,
                                MeasureLabel measure_label, VisitCell visit_cell) const {
  if (!nodes || nodes->empty()) return false;
  auto to_screen = [this](const ChartRect& r) { return mapping ? mapping->map(r) : r; };
  const float scale_y = mapping ? mapping->to.height() / mapping->from.height() : 1.0f;

  std::vector<Pending> stack{{rect, node, depth, color_index}};
  std::vector<TreemapItem> items;
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (too_small(to_screen(p.rect))) continue;
    const auto found = nodes->find(p.node);
    if (found == nodes->end()) continue;
    const ViewNodeData& data = found->second;
    // An undrawn root gives its whole rect to its children, without inset or header.
    const bool drawn = p.depth > 0 || include_root;
    const ChartRect inner = drawn ? p.rect.shrunk(kInset) : p.rect;
    const ChartRect inner_screen = to_screen(inner);
    if (too_small(inner_screen)) continue;

    ChartRect content = inner;
    if (drawn) {
      TreemapCell cell;
      // Tested before the name is fetched and measured, which spares that work for cells too small
      // for a label.
      if (inner_screen.height() >= 22 && inner_screen.width() >= 76) {
        std::string name = unicode::to_lossy(snapshot->node_name_bytes(p.node));
        const float h = measure_label(name);
        if (inner_screen.height() >= h + 8) {
          // The label is measured on screen but the header is cut from the layout rect, so its
          // height is divided by the scale: 14 + 4 at a scale of 2 takes 9 layout units.
          const float header = (h + 4) / std::max(scale_y, 0.0001f);
          cell.header_rect = to_screen(ChartRect{inner.x0, inner.y0, inner.x1, inner.y0 + header});
          cell.label_pos = mapping ? mapping->map(ChartPoint{inner.x0 + 2, inner.y0 + 2})
                                   : ChartPoint{inner.x0 + 2, inner.y0 + 2};
          cell.label = std::move(name);
          content.y0 = inner.y0 + header;
        }
      }
      cell.data = &data;
      cell.depth = p.depth;
      cell.color_index = p.color_index;
      cell.rect = p.rect;
      cell.screen_rect = to_screen(p.rect);
      cell.node = p.node;
      cell.fill = palette->treemap_color(palette_mode != 0, palette_entry(data),
                                         p.color_index, p.depth);
      cell.outline_color = outline_colors[data.hidden ? 1 : 0];
      if (visit_cell(cell)) return true;
    }

    if (data.children.empty()) continue;
    const uint64_t size = size_of(data);
    if (size == 0) continue;
    items.clear();
    uint64_t sum = 0;
    for (NodeId child : data.children) {
      const auto c = nodes->find(child);
      if (c == nodes->end()) continue;
      const uint64_t child_size = size_of(c->second);
      if (child_size == 0) continue;
      // The colour index follows the children's order, before squarify sorts by size. Empty
      // children use none: under index 3, sizes 10, 0 and 20 get 3 and 4 for the first and last.
      items.push_back(TreemapItem{child, p.color_index + items.size(), static_cast<float>(child_size)});
      sum = saturating_add(sum, child_size);
    }
    // If the children add up to less than the folder's size, the rest of the area stays blank; if
    // to more, their sum is used so that they still fit.
    const std::vector<PlacedItem> placed = squarify(content, items, static_cast<float>(std::max(size, sum)));
    // Pushed in reverse so that the first placed is popped first. A parent is visited before its
    // children, which therefore paint over it.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
      stack.push_back(Pending{it->rect.shrunk(kInset), it->item.node, p.depth + 1, it->item.color_index});
  }
  return false;
}

// Drops the mapping, so the result is in area's coordinates. measure_label must give the heights
// the view uses, since headers push the children down. The root itself is never found, as it is
// not drawn here.
std::optional<ChartRect> find_treemap_cell(const TreemapLayout& view_layout, ChartRect area, NodeId root,
                                           NodeId wanted, MeasureLabel measure_label) {
  TreemapLayout layout = view_layout;
  layout.mapping.reset();
  layout.include_root = false;
  std::optional<ChartRect> found;
  layout.layout_node(area, root, 0, 0, measure_label, [&](const TreemapCell& cell) {
    if (cell.node != wanted) return false;
    found = cell.rect;
    return true;
  });
  return found;
}

}  // namespace qv
