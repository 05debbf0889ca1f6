/*
 * Tests how input moves through the charts: zoom gestures, arrow keys, pointer angles on the ring
 * chart, the zoom animation, and finding a cell's rectangle in the treemap. Most tests run a table
 * of cases through one function. The arrow key and cell lookup tests build their tree with
 * ChartFixture, which adds each node to the snapshot and to the chart data alike.
 */
#include "fscharts/chart_navigation.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "chart_fixture.hpp"
#include "fscharts/treemap_layout.hpp"

namespace qv {
namespace {

using testing::ChartFixture;
using Kind = ChartKeyMove::Kind;

TEST(ChartNavigation, ZoomGestures) {
  struct Case {
    float z, y;
    ChartZoom want;
  };
  // Either value can ask for a zoom, and In wins when they disagree: 0.9 with 3 and 1.1 with -9
  // both zoom in. Values of exactly 2 and -2, or 1.05, are still too little.
  const Case cases[] = {{1, 2, ChartZoom::None},   {1, -2, ChartZoom::None}, {1, 2.5f, ChartZoom::In},
                        {1, -3, ChartZoom::Out},   {0.9f, 3, ChartZoom::In}, {0.9f, 0, ChartZoom::Out},
                        {1.1f, -9, ChartZoom::In}, {1.05f, 0, ChartZoom::None}};
  for (const auto& c : cases) EXPECT_EQ(chart_zoom_gesture(c.z, c.y), c.want) << c.z << " " << c.y;
}

// root(0) ─ a ─ a1, a2 ; b ; a1 ─ x
TEST(ChartNavigation, ArrowKeys) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 60), b = f.add(0, "b", 40);
  const NodeId a1 = f.add(a, "a1", 40), a2 = f.add(a, "a2", 20);
  const NodeId x = f.add(a1, "x", 40);
  ChartArrows left{.left = true}, right{.right = true}, up{.up = true}, down{.down = true};
  ChartArrows left_right{.left = true, .right = true}, down_up{.up = true, .down = true};
  struct Case {
    NodeId chart_root, s;
    ChartArrows keys;
    ChartKeyMove want;
  };
  // An empty move means the keys do nothing. With Left and Right both held, Left is taken if there
  // is a sibling on that side, else Right: b goes to a, and a goes to b. Up from a direct child of
  // the chart's root gives UpFromChart instead of a selection.
  const Case cases[] = {
      {0, 0, down, {Kind::Select, a}},       {0, 0, down_up, {}},   // the snapshot root: Down alone
      {0, a, right, {Kind::Select, b}},      {0, b, left, {Kind::Select, a}},
      {0, a, left, {}},                      {0, b, right, {}},     // first and last
      {0, b, left_right, {Kind::Select, a}}, {0, a, left_right, {Kind::Select, b}},
      {0, a1, up, {Kind::Select, a}},        {0, a, up, {Kind::UpFromChart, 0}},
      {a, a1, up, {Kind::UpFromChart, a}},   {a1, b, up, {}},       // outside the chart
      {0, a1, down, {Kind::Select, x}},      {0, x, down, {}},      // a leaf
      {0, a2, ChartArrows{}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chart_arrow_move(f.snapshot, f.nodes, c.chart_root, c.s, c.keys), c.want)
        << "root " << c.chart_root << " s " << c.s;
}

TEST(ChartNavigation, RingPointerAngles) {
  const float pi = std::numbers::pi_v<float>;
  struct Case {
    ChartPoint p;
    float angle, dist;
  };
  // Angles run clockwise from straight up, as in svg_write_ring_segment. The last point lies just
  // left of the top, where the angle must wrap to nearly 2 pi instead of turning slightly
  // negative.
  const Case cases[] = {{{100, 50}, 0, 50}, {{150, 100}, pi / 2, 50}, {{100, 150}, pi, 50},
                        {{50, 100}, 3 * pi / 2, 50}, {{99, 0}, 2 * pi - 0.01f, 100}};
  for (const auto& c : cases) {
    const RingPointer r = ring_pointer({100, 100}, c.p);
    EXPECT_NEAR(r.angle, c.angle, 1e-3) << c.p.x << "," << c.p.y;
    EXPECT_NEAR(r.dist, c.dist, 1e-2);
    EXPECT_GE(r.angle, 0);
  }
}

TEST(ChartNavigation, TransitionEasesBetweenCellAndArea) {
  using std::chrono::milliseconds;
  const ChartRect area{0, 0, 100, 100}, cell{50, 50, 60, 60};
  const TransitionFrame start = treemap_transition_frame(milliseconds(0), area, cell, false);
  EXPECT_TRUE(start.animating);
  EXPECT_EQ(start.moving, cell) << "zooming in starts at the clicked cell";
  // The animation lasts 450 ms, so 225 ms is halfway and x0 has gone from 50 to 25 on its way to
  // 0.
  const TransitionFrame mid = treemap_transition_frame(milliseconds(225), area, cell, false);
  EXPECT_NEAR(mid.progress, 0.5f, 1e-5);
  EXPECT_NEAR(mid.moving.x0, 25, 1e-3);
  // 112.5 ms is a quarter of the time, but the easing is cubic in the first half: 4 * 0.25 cubed
  // is 0.0625.
  const TransitionFrame quarter = treemap_transition_frame(milliseconds(112) + std::chrono::microseconds(500), area,
                                                           cell, false);
  EXPECT_NEAR(quarter.progress, 4 * 0.25f * 0.25f * 0.25f, 1e-5);
  const TransitionFrame out = treemap_transition_frame(milliseconds(0), area, cell, true);
  EXPECT_EQ(out.moving, area) << "zooming out starts at the whole area";
  EXPECT_FALSE(treemap_transition_frame(milliseconds(450), area, cell, false).animating);
  EXPECT_FALSE(treemap_transition_frame(milliseconds(10), area, ChartRect{5, 5, 5, 9}, false).animating)
      << "an empty cell ends the transition";
  // A time before the start still counts as animating.
  EXPECT_TRUE(treemap_transition_frame(milliseconds(-5), area, cell, false).animating);
}

TEST(ChartNavigation, FindsACellLikeTheView) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 50);
  const NodeId a1 = f.add(a, "a1", 50);
  f.add(0, "b", 50);
  TreemapLayout view;
  view.snapshot = &f.snapshot;
  view.nodes = &f.nodes;
  view.palette = &f.palette;
  view.include_root = true;  // the lookup always lays out as the view does
  auto measure = [](std::string_view) { return 14.0f; };
  // a and b split the area into two squares of 100, and the inset of 2 turns a's into 2 to 98.
  EXPECT_EQ(find_treemap_cell(view, {0, 0, 200, 100}, 0, a, measure), (ChartRect{2, 2, 98, 98}));
  const auto inner = find_treemap_cell(view, {0, 0, 200, 100}, 0, a1, measure);
  ASSERT_TRUE(inner);
  // a's content starts at 4, the header takes the measured 14 plus 4, and a1's own inset adds 2,
  // which makes 24.
  EXPECT_EQ(inner->y0, 4 + 18 + 2) << "below a's header";
  EXPECT_FALSE(find_treemap_cell(view, {0, 0, 200, 100}, 0, 0, measure)) << "the root has no cell of its own";
  EXPECT_FALSE(find_treemap_cell(view, {0, 0, 200, 100}, 0, 777, measure));
}

}  // namespace
}  // namespace qv
