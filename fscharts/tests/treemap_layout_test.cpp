/*
 * Lays out treemaps of small fixture trees and compares the visited cells with rectangles worked
 * out by hand, then holds random trees to the rules of nesting, overlap and proportion.
 * layout_of() points a TreemapLayout at the fixture, and run() starts layout_node at the root and
 * copies the cells in visiting order. A cell's children divide what remains inside its 2-pixel
 * inset and below its header. The squarify functions are also called directly, for cases that a
 * whole tree would hide.
 */
#include "fscharts/treemap_layout.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "chart_fixture.hpp"

namespace qv {
namespace {

using testing::ChartFixture;

struct Pass {
  std::vector<TreemapCell> cells;
  bool stopped = false;
};

// The layout keeps pointers into `f`, so the fixture must outlive it. With no instant and no
// mapping set, nodes have their target sizes and screen coordinates equal layout coordinates. The
// second outline colour is the one for hidden nodes.
TreemapLayout layout_of(const ChartFixture& f, bool include_root) {
  TreemapLayout l;
  l.snapshot = &f.snapshot;
  l.nodes = &f.nodes;
  l.palette = &f.palette;
  l.outline_colors = {ui::Color{0, 0, 0, 40}, ui::Color{0, 0, 0, 60}};
  l.include_root = include_root;
  return l;
}

// The visitor stores a cell before it decides, so the cell that stops the pass is in the result.
// The default stop_at of -1 never equals a count, so the pass runs to its end. Each label gets the
// same height, which keeps the expected headers independent of fonts.
Pass run(const TreemapLayout& l, ChartRect rect, float label_height = 14, int stop_at = -1) {
  Pass r;
  r.stopped = l.layout_node(
      rect, 0, 0, 0, [&](std::string_view) { return label_height; },
      [&](const TreemapCell& c) {
        r.cells.push_back(c);
        return static_cast<int>(r.cells.size()) == stop_at;
      });
  return r;
}

TEST(TreemapLayout, RootRectangleInsetAndVisit) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 100);
  EXPECT_TRUE(run(layout_of(f, true), {0, 0, 3.9f, 100}).cells.empty()) << "root under 4 pixels";
  EXPECT_TRUE(run(layout_of(f, false), {0, 0, 100, 3.5f}).cells.empty());

  const Pass without = run(layout_of(f, false), {0, 0, 100, 100});
  ASSERT_EQ(without.cells.size(), 1u) << "the root is not visited";
  EXPECT_EQ(without.cells[0].node, a);
  EXPECT_EQ(without.cells[0].depth, 1u);
  // A lone child of full size gets the whole 100 × 100 as its slot, and the cell is that slot less
  // 2 on each side, which leaves 4 pixels between neighbours.
  EXPECT_EQ(without.cells[0].rect, (ChartRect{2, 2, 98, 98})) << "children fill the root; the slot is inset by 2";
  EXPECT_EQ(without.cells[0].screen_rect, (ChartRect{2, 2, 98, 98})) << "the cell is drawn where it was placed";

  const Pass with = run(layout_of(f, true), {0, 0, 100, 100});
  ASSERT_EQ(with.cells.size(), 2u);
  EXPECT_EQ(with.cells[0].node, 0u);
  // Unlike its descendants, the root is not inset from the rectangle it was given.
  EXPECT_EQ(with.cells[0].rect, (ChartRect{0, 0, 100, 100}));
  EXPECT_EQ(with.cells[0].screen_rect, (ChartRect{0, 0, 100, 100})) << "a drawn root reaches the edges";
  EXPECT_TRUE(with.cells[0].label.has_value()) << "96 × 96 inside takes a header";
  // 2 for the root's inset, 18 for the header (14 for the label plus 4) and 2 for the child's own
  // inset put its top at 22.
  EXPECT_EQ(with.cells[1].rect.y0, 2 + 18 + 2) << "the child starts below the 18-pixel header";
  EXPECT_EQ(with.cells[0].fill, f.palette.treemap_color(false, {std::nullopt, true, false}, 0, 0));
}

TEST(TreemapLayout, HeaderNeedsRoomForTheLabel) {
  struct Case {
    float inner_w, inner_h, label_h;
    bool header;
  };
  // One pixel less in width or height, or one more in the label, and the header goes. A header is
  // the label plus 4, and these cases keep at least 4 pixels below it: 22 - 18 leaves 4, while 21
  // - 18 and 22 - 19 leave 3.
  const Case cases[] = {
      {76, 22, 14, true}, {75, 22, 14, false}, {76, 21, 14, false}, {76, 22, 15, false}, {300, 40, 20, true},
  };
  for (const auto& c : cases) {
    ChartFixture f(10);
    // Adds back the 2 pixels that the cell loses on each side, so that c.inner_w and c.inner_h are
    // the space really left inside.
    const Pass r = run(layout_of(f, true), {10, 20, 10 + c.inner_w + 4, 20 + c.inner_h + 4}, c.label_h);
    ASSERT_EQ(r.cells.size(), 1u);
    const TreemapCell& cell = r.cells[0];
    EXPECT_EQ(cell.label.has_value(), c.header) << c.inner_w << "×" << c.inner_h << " label " << c.label_h;
    if (!c.header) continue;
    EXPECT_EQ(*cell.label, "/r");
    EXPECT_EQ(cell.header_rect, (ChartRect{12, 22, 12 + c.inner_w, 22 + c.label_h + 4}));
    EXPECT_EQ(cell.label_pos, (ChartPoint{14, 24}));
  }
}

TEST(TreemapLayout, HeaderKeepsItsScreenHeightUnderAMapping) {
  ChartFixture f(10);
  TreemapLayout l = layout_of(f, true);
  l.mapping = ScreenMapping{{0, 0, 100, 100}, {0, 0, 200, 200}};
  const Pass r = run(l, {0, 0, 100, 100});
  ASSERT_EQ(r.cells.size(), 1u);
  EXPECT_EQ(r.cells[0].screen_rect, (ChartRect{0, 0, 200, 200}));
  // The mapping doubles lengths, yet the header stays 14 + 4 = 18 pixels instead of 36, since its
  // text does not grow with the zoom.
  EXPECT_FLOAT_EQ(r.cells[0].header_rect.height(), 18);
  // The insets do scale: the label sits at (4, 4) in the layout, which is (8, 8) on screen.
  EXPECT_EQ(r.cells[0].label_pos, (ChartPoint{8, 8}));
}

TEST(TreemapLayout, SkippedChildrenTakeNoAreaAndNoColourIndex) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 60);
  f.add(0, "zero", 0);
  f.nodes[0].children.push_back(999);  // listed but without data
  const NodeId b = f.add(0, "b", 40);
  const Pass r = run(layout_of(f, false), {0, 0, 200, 100});
  ASSERT_EQ(r.cells.size(), 2u);
  EXPECT_EQ(r.cells[0].node, a);
  EXPECT_EQ(r.cells[0].color_index, 0u) << "the first kept child shares its parent's index";
  EXPECT_EQ(r.cells[1].node, b);
  // Counting the zero and the missing child would have made this 3.
  EXPECT_EQ(r.cells[1].color_index, 1u);
}

TEST(TreemapLayout, SmallCellsAreCutWithTheirSubtrees) {
  ChartFixture f(1000);
  f.add(0, "big", 997);
  // Gets 0.3 % of 100 × 100, a slot 0.3 pixels wide and 100 high.
  const NodeId small = f.add(0, "small", 3);
  f.add(small, "inside", 3);
  const Pass r = run(layout_of(f, false), {0, 0, 100, 100});
  ASSERT_EQ(r.cells.size(), 1u) << "a 0.3-pixel slot and everything below it are cut";
  EXPECT_NE(r.cells[0].node, small);
}

TEST(TreemapLayout, SmallerChildrenLeaveTheRestEmpty) {
  ChartFixture f(100);
  f.add(0, "half", 50);
  const Pass r = run(layout_of(f, false), {0, 0, 200, 100});
  ASSERT_EQ(r.cells.size(), 1u);
  // The child covers 10000 of 20000 square pixels. As a full-height strip that is 100 × 100, ratio
  // 1; across the full width it would be 200 × 50, ratio 4.
  EXPECT_EQ(r.cells[0].rect, (ChartRect{2, 2, 98, 98})) << "a square slot of half the area";
}

TEST(TreemapLayout, ChildrenHeavierThanTheirParentShareItsArea) {
  ChartFixture f(100);  // e.g. sparse files whose logical sizes sum past the folder's allocated size
  f.add(0, "a", 80);
  f.add(0, "b", 80);
  // Shares are taken from the children's sum, 160, since it exceeds the folder's 100. Each child
  // gets half the area, a 100 × 100 slot, and together they still fit.
  const Pass r = run(layout_of(f, false), {0, 0, 200, 100});
  ASSERT_EQ(r.cells.size(), 2u);
  EXPECT_EQ(r.cells[0].rect, (ChartRect{2, 2, 98, 98}));
  EXPECT_EQ(r.cells[1].rect, (ChartRect{102, 2, 198, 98}));
  EXPECT_EQ(r.cells[1].screen_rect.x0 - r.cells[0].screen_rect.x1, 4) << "siblings 4 pixels apart on screen";
}

TEST(TreemapLayout, EqualWeightsKeepTheirOrder) {
  ChartFixture f(3);
  const NodeId a = f.add(0, "a", 1), b = f.add(0, "b", 1), c = f.add(0, "c", 1);
  // Three equal shares of 300 × 100 are three squares, so only the order of the children decides
  // which one stands on the left.
  const Pass r = run(layout_of(f, false), {0, 0, 300, 100});
  ASSERT_EQ(r.cells.size(), 3u);
  EXPECT_EQ(r.cells[0].node, a);
  EXPECT_EQ(r.cells[1].node, b);
  EXPECT_EQ(r.cells[2].node, c);
  EXPECT_LT(r.cells[0].rect.x0, r.cells[1].rect.x0);
  EXPECT_LT(r.cells[1].rect.x0, r.cells[2].rect.x0);
}

TEST(TreemapLayout, HorizontalStripWinsATie) {
  std::vector<PlacedItem> out;
  ChartRect free{0, 0, 100, 100};
  // Weight 50 of a total of 100 over 10000 square pixels is an area of 5000, either 100 × 50 or 50
  // × 100. `free` is changed in place to what the strip leaves over.
  squarify_row(out, {TreemapItem{1, 0, 50}}, 5000, free, 100, 10000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rect, (ChartRect{0, 0, 100, 50})) << "both strips have ratio 2: the top strip is kept";
  EXPECT_EQ(free, (ChartRect{0, 50, 100, 100}));

  // A strip without area places nothing, takes nothing from the free rectangle and reports an
  // infinite ratio, so any strip with a finite ratio beats it.
  const StripPlacement none = place_strip({TreemapItem{1, 0, 0}}, free, StripOrientation::Vertical, 0, 100, 10000);
  EXPECT_TRUE(none.placed.empty());
  EXPECT_EQ(none.remaining, free);
  EXPECT_TRUE(std::isinf(none.worst_ratio));
  EXPECT_TRUE(squarify({0, 0, 10, 10}, {TreemapItem{1, 0, 1}}, 0).empty()) << "no total";
  EXPECT_TRUE(squarify({0, 0, 0, 10}, {TreemapItem{1, 0, 1}}, 1).empty()) << "no area";
}

TEST(TreemapLayout, VisitorStopsThePass) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 50);
  f.add(a, "a1", 50);
  f.add(0, "b", 50);
  const Pass r = run(layout_of(f, false), {0, 0, 400, 400}, 14, 2);
  // The visit goes down into a before it reaches b, so a stop two levels down has to be passed up
  // through each level to layout_node's result.
  EXPECT_TRUE(r.stopped);
  ASSERT_EQ(r.cells.size(), 2u) << "a, then its child a1 stops it; b is never visited";
  EXPECT_EQ(r.cells[1].depth, 2u);
}

TEST(TreemapLayout, SizesAnimateOnlyWithAnInstant) {
  ChartFixture f(100);
  const NodeId growing = f.add(0, "growing", 50);
  const NodeId settled = f.add(0, "settled", 50);
  const MonotonicTime start = MonotonicTime{} + std::chrono::hours(1);
  f.nodes[growing].from_size = 0;
  f.nodes[growing].animation_start = start;
  TreemapLayout l = layout_of(f, false);
  EXPECT_EQ(run(l, {0, 0, 200, 100}).cells.size(), 2u) << "without an instant every size is its target";
  // At its starting instant the node still has from_size, 0, and is skipped like any other child
  // of size zero.
  l.now = start;
  const Pass r = run(l, {0, 0, 200, 100});
  ASSERT_EQ(r.cells.size(), 1u) << "at the start the growing node has size 0";
  EXPECT_EQ(r.cells[0].node, settled);
}

TEST(TreemapLayout, HiddenNodesTakeTheHiddenOutline) {
  ChartFixture f(100);
  const NodeId h = f.add(0, ".h", 100);
  f.nodes[h].hidden = true;
  const Pass r = run(layout_of(f, false), {0, 0, 100, 100});
  ASSERT_EQ(r.cells.size(), 1u);
  // Alpha 60 is the second of the two colours set in layout_of(); an ordinary node would have 40.
  EXPECT_EQ(r.cells[0].outline_color, (ui::Color{0, 0, 0, 60}));
}

// Random trees with zero sizes and children heavier than their parents.
std::unique_ptr<ChartFixture> random_tree(uint32_t seed) {
  std::mt19937 rng(seed);
  auto tree = std::make_unique<ChartFixture>(1 + rng() % 100000);
  ChartFixture& f = *tree;
  std::vector<std::pair<NodeId, int>> folders{{0, 0}};
  // The limit is tested between folders, not between children, so a tree can end a little over 400
  // nodes.
  for (size_t i = 0; i < folders.size() && f.nodes.size() < 400; ++i) {
    // A copy on purpose: push_back below may move the vector's elements, and a reference into it
    // would then dangle.
    const auto [parent, depth] = folders[i];
    const uint64_t parent_size = f.nodes[parent].to_size;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      // The + 2 keeps the modulus above zero when the parent is empty. Up to eleven children of
      // nearly half the parent's size can outweigh it, which covers the case where children share
      // by their own sum.
      const uint64_t size = rng() % 8 == 0 ? 0 : rng() % (parent_size / 2 + 2);
      const bool folder = depth < 4 && rng() % 2;
      const NodeId id = f.add(parent, "n" + std::to_string(f.nodes.size()), size, folder);
      if (folder) folders.push_back({id, depth + 1});
    }
  }
  return tree;
}

// Rectangles that only touch along an edge count as not overlapping.
float overlap(const ChartRect& a, const ChartRect& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0;
}

TEST(TreemapLayout, RandomTreesNestWithoutOverlapInProportion) {
  size_t checked = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const auto tree = random_tree(seed);
    const ChartFixture& f = *tree;
    for (bool include_root : {false, true}) {
      // The origin away from (0, 0) shows up code that mistakes a width for a right edge. `%`
      // binds before `+`, so seed 1 gives 237 × 203.
      const ChartRect area{3, 7, 3 + 200.0f + seed * 37 % 900, 7 + 150.0f + seed * 53 % 500};
      const Pass r = run(layout_of(f, include_root), area);
      ASSERT_FALSE(r.stopped);
      checked += r.cells.size();

      // Content rectangle of every node whose children were laid out.
      std::map<NodeId, ChartRect> content;
      // A root that is not drawn has no cell, no inset and no header, so its children divide the
      // whole area.
      if (!include_root) content[0] = area;
      std::map<NodeId, NodeId> parent_of;
      for (const auto& [id, d] : f.nodes)
        for (NodeId c : d.children) parent_of[c] = id;
      for (const TreemapCell& c : r.cells) {
        ChartRect inner = c.rect.shrunk(2);
        // Header rectangles are in screen coordinates and cell rectangles in layout coordinates;
        // the two can be mixed here only because no mapping is set.
        if (c.label) inner.y0 = c.header_rect.y1;
        content[c.node] = inner;
      }
      std::map<NodeId, std::vector<ChartRect>> slots_by_parent;
      for (const TreemapCell& c : r.cells) {
        if (c.node == 0) continue;
        const NodeId parent = parent_of.at(c.node);
        // Growing the cell by 2 undoes its inset and gives back the slot, and it is the slots that
        // must tile the parent and match the sizes.
        const ChartRect slot = c.rect.shrunk(-2);
        const ChartRect& box = content.at(parent);
        const float eps = 1e-2f;
        EXPECT_TRUE(slot.x0 >= box.x0 - eps && slot.y0 >= box.y0 - eps && slot.x1 <= box.x1 + eps &&
                    slot.y1 <= box.y1 + eps)
            << "seed " << seed << " node " << c.node << " outside its parent";
        for (const ChartRect& other : slots_by_parent[parent])
          EXPECT_LT(overlap(slot, other), 1e-2f) << "seed " << seed << " node " << c.node << " overlaps a sibling";
        slots_by_parent[parent].push_back(slot);

        const ViewNodeData& p = f.nodes.at(parent);
        uint64_t kept = 0;
        for (NodeId k : p.children) kept += f.nodes.at(k).to_size;
        // The same divisor as the layout's: children of 30, 70 and 60 in a folder of 100 count
        // against 160, so the first should cover 30 / 160 = 0.1875 of the box.
        const double total = static_cast<double>(std::max(p.to_size, kept));
        const double share = static_cast<double>(slot.width()) * slot.height() / (box.width() * box.height());
        EXPECT_NEAR(share, f.nodes.at(c.node).to_size / total, 1e-3) << "seed " << seed << " node " << c.node;
      }

      // A second pass over the same tree must agree exactly, floats included, so no tolerance is
      // allowed.
      const Pass again = run(layout_of(f, include_root), area);
      ASSERT_EQ(again.cells.size(), r.cells.size());
      for (size_t i = 0; i < r.cells.size(); ++i) {
        EXPECT_EQ(again.cells[i].node, r.cells[i].node);
        EXPECT_EQ(again.cells[i].rect, r.cells[i].rect);
        EXPECT_EQ(again.cells[i].color_index, r.cells[i].color_index);
        EXPECT_EQ(again.cells[i].label, r.cells[i].label);
      }
    }
  }
  // Cells cut for their size are never looked at above, so this makes sure that the loops did not
  // pass on almost nothing.
  EXPECT_GT(checked, 1000u);
}

}  // namespace
}  // namespace qv
