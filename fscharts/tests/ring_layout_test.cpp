/*
 * Builds ring charts from small trees and compares levels, radii, angles and colours with values
 * worked out by hand, then holds random trees to the general nesting rules. A test fills a
 * ChartFixture, passes it through inputs() to RingLayout::build and reads the returned segments.
 * The root disc comes first, parents come before their children, and a segment without a node
 * stands for the part of a folder that its children do not fill. Angles start at 0 and a whole
 * turn is kFullCircle.
 */
#include "fscharts/ring_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "chart_fixture.hpp"

namespace qv {
namespace {

using testing::ChartFixture;

// Only pointers into the fixture are stored, so `f` must outlive the inputs, and later edits to
// its nodes are seen by the next build. `now` stays unset, which makes each node count with its
// target size.
RingLayoutInputs inputs(const ChartFixture& f, float radius) {
  RingLayoutInputs in;
  in.nodes = &f.nodes;
  in.palette = &f.palette;
  in.radius = radius;
  return in;
}

// A chain of `length` folders below the root, each holding all of its parent.
struct Chain : ChartFixture {
  // Equal sizes make each folder fill its parent's whole arc, so no arc is ever too narrow and the
  // number of rings depends on the radius and the chain length alone.
  explicit Chain(size_t length) : ChartFixture(100) {
    NodeId at = 0;
    for (size_t i = 0; i < length; ++i) at = add(at, "c" + std::to_string(i), 100);
  }
};

TEST(RingLayout, RadiusAndLevels) {
  Chain f(3);
  EXPECT_FALSE(RingLayout::build(inputs(f, 10)));
  // NaN must be refused too; a plain `radius <= 10` test would let it through, since comparisons
  // with NaN are false.
  EXPECT_FALSE(RingLayout::build(inputs(f, std::nanf(""))));

  const auto tiny = RingLayout::build(inputs(f, 10.5f));
  ASSERT_TRUE(tiny);
  // The radius holds the count at 0, not the tree: the same chain reaches 3 levels at radius 100
  // below.
  EXPECT_EQ(tiny->levels, 0u);
  EXPECT_EQ(tiny->radii, (std::vector<float>{0, 10.5f}));
  // The disc stops 0.75 short of its outer radius, 10.5 - 0.75 = 9.75, and the label keeps 2 more
  // clear of that edge: 7.75.
  EXPECT_FLOAT_EQ(tiny->center_radius, 9.75f);
  ASSERT_TRUE(tiny->center_label_radius);
  EXPECT_FLOAT_EQ(*tiny->center_label_radius, 7.75f);
  ASSERT_EQ(tiny->segments.size(), 1u) << "only the root disc";

  const auto four = RingLayout::build(inputs(f, 100));
  ASSERT_TRUE(four);
  EXPECT_EQ(four->levels, 3u);
  ASSERT_EQ(four->radii.size(), 5u);
  // Three levels and the centre make four bands with widths in the ratio 4:3:2:1. The unit is 100
  // / (4 + 3 + 2 + 1) = 10, so the widths are 40, 30, 20 and 10.
  const float want[] = {0, 40, 70, 90, 100};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(four->radii[i], want[i], 1e-4) << i;
  EXPECT_FLOAT_EQ(four->center_radius, 39.25f);
  const RingSegment& root = four->segments.at(0);
  EXPECT_EQ(root.node, 0u);
  EXPECT_EQ(root.inner_radius, 0);
  EXPECT_FLOAT_EQ(root.outer_radius, 39.25f);
  EXPECT_EQ(root.sweep, kFullCircle);
  EXPECT_EQ(four->center_color, f.palette.ring_color(false, {std::nullopt, true, false}, 0, 0));

  Chain small(1);
  const auto no_label = RingLayout::build(inputs(small, 12));  // n = 0: centre 11.25 → label 9.25
  ASSERT_TRUE(no_label);
  EXPECT_TRUE(no_label->center_label_radius);
  ChartFixture none(0);
  // Even the root has no data now. The build still succeeds, but with no segments, which callers
  // must expect before they read the first one.
  none.nodes.clear();
  const auto empty = RingLayout::build(inputs(none, 100));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->levels, 0u);
  EXPECT_TRUE(empty->segments.empty());
  EXPECT_EQ(empty->center_color, ui::Color{}) << "a root without data: transparent";
}

TEST(RingLayout, LevelsFollowTheRunningAnimation) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 100);
  const NodeId b = f.add(a, "b", 1);
  f.add(a, "x", 99);
  f.add(b, "c", 1);
  const MonotonicTime start = MonotonicTime{} + std::chrono::hours(1);
  // At its target b spans 1 % of the circle, 0.063 radians, and its children are left out; at its
  // old size it spans far more, so c adds a third level.
  f.nodes[b].from_size = 100;  // b shrinks from all of a to 1 %
  f.nodes[b].animation_start = start;
  RingLayoutInputs in = inputs(f, 200);
  EXPECT_EQ(RingLayout::build(in)->levels, 2u) << "target sizes: b is under 0.08 radians, c is not reached";
  in.now = start + std::chrono::milliseconds(100);
  EXPECT_EQ(RingLayout::build(in)->levels, 3u) << "while b shrinks, the rings of its old size stay";
  in.now = start + std::chrono::milliseconds(500);
  EXPECT_EQ(RingLayout::build(in)->levels, 2u);
}

TEST(RingLayout, RemainderAndSkippedChildren) {
  ChartFixture f(100);
  const NodeId a = f.add(0, "a", 30);
  f.add(0, "zero", 0);
  // Listed as a child but absent from the node map; the layout must pass over it instead of
  // failing.
  f.nodes[0].children.push_back(999);
  const NodeId b = f.add(0, "b", 30);
  const auto l = RingLayout::build(inputs(f, 100));
  ASSERT_TRUE(l);
  ASSERT_EQ(l->segments.size(), 4u);
  EXPECT_EQ(l->segments[1].node, a);
  EXPECT_EQ(l->segments[2].node, b);
  EXPECT_EQ(l->segments[1].start_angle, 0);
  EXPECT_NEAR(l->segments[2].start_angle, 0.3 * kFullCircle, 1e-5);
  // b is the second child kept, so its index is 1. Counting the zero and the missing child would
  // have made it 3.
  EXPECT_EQ(l->segments[2].color, f.palette.ring_color(false, {std::nullopt, true, false}, 1, 1))
      << "the zero and the missing child take no colour index";
  // a and b take 30 + 30 of 100, so the remainder starts at 0.6 of the circle and covers 0.4.
  const RingSegment& rest = l->segments[3];
  EXPECT_FALSE(rest.node);
  EXPECT_EQ(rest.depth, 1u);
  EXPECT_NEAR(rest.start_angle, 0.6 * kFullCircle, 1e-5);
  EXPECT_NEAR(rest.sweep, 0.4 * kFullCircle, 1e-5);
  EXPECT_EQ(rest.color, f.palette.fallback);
}

// Arcs are shares of the larger of the parent's size and the children's sum. Here that is 160, not
// 100, so each child gets 80 / 160, half the circle; dividing by 100 would run past a full turn.
TEST(RingLayout, ChildrenHeavierThanTheirParentShareItsArc) {
  ChartFixture f(100);
  f.add(0, "a", 80);
  f.add(0, "b", 80);
  const auto l = RingLayout::build(inputs(f, 100));
  ASSERT_TRUE(l);
  ASSERT_EQ(l->segments.size(), 3u) << "no remainder";
  EXPECT_NEAR(l->segments[1].sweep, kFullCircle / 2, 1e-5);
  EXPECT_NEAR(l->segments[2].start_angle + l->segments[2].sweep, kFullCircle, 1e-5);
}

TEST(RingLayout, BandsKeepTheirGapAndInsetOnlyWhenWide) {
  struct Case {
    float radius;
    size_t depth;  // chain length; the outer band is the one checked
    std::optional<std::pair<float, float>> band;
  };
  // With two levels the widths are 3:2:1, so radius 36 gives a unit of 6 and an outer band from 30
  // to 36. The gap takes 0.75 off each side and the inset 2 more: 32.75 to 33.25. At radius 33 the
  // band runs from 27.5 to 33 and loses only the gap: 28.25 to 32.25.
  const Case cases[] = {
      {36, 2, std::pair{32.75f, 33.25f}},  // band 6: gap and inset
      {33, 2, std::pair{28.25f, 32.25f}},  // band 5.5: the gap only
      {200, 19, std::nullopt},             // band 0.95: no segment
  };
  for (const auto& c : cases) {
    Chain f(c.depth);
    const auto l = RingLayout::build(inputs(f, c.radius));
    ASSERT_TRUE(l);
    // Levels count the ring even when its band is too thin to draw. At 19 levels the unit is 200 /
    // 210 = 0.95, less than the two gaps of 0.75 together.
    ASSERT_EQ(l->levels, c.depth) << c.radius;
    const RingSegment& last = l->segments.back();
    if (!c.band) {
      // The next band inwards is two units wide, 1.9, and survives the gaps, so the last segment
      // lies one level further in.
      EXPECT_EQ(last.depth, c.depth - 1) << c.radius;
      continue;
    }
    ASSERT_EQ(last.depth, c.depth);
    EXPECT_NEAR(last.inner_radius, c.band->first, 1e-4) << c.radius;
    EXPECT_NEAR(last.outer_radius, c.band->second, 1e-4) << c.radius;
  }
}

TEST(RingLayout, ShortArcsAreDroppedAndNarrowArcsGetNoChildren) {
  ChartFixture f(100000);
  const NodeId narrow = f.add(0, "narrow", 1250);  // 0.0785 rad: drawn, childless
  f.add(narrow, "n1", 1250);
  const NodeId wide = f.add(0, "wide", 1300);  // 0.0817 rad: drawn with children
  f.add(wide, "w1", 1300);
  f.add(0, "dot", 1);  // an arc far under 2 pixels
  // Brings the children up to exactly the root's size, so no remainder segment appears.
  f.add(0, "rest", 100000 - 1250 - 1300 - 1);
  const auto l = RingLayout::build(inputs(f, 500));
  ASSERT_TRUE(l);
  std::map<NodeId, const RingSegment*> by_node;
  for (const auto& s : l->segments)
    if (s.node) by_node[*s.node] = &s;
  EXPECT_TRUE(by_node.contains(narrow));
  // The fixture hands out ids in order, so narrow + 1 is n1, wide + 1 is w1 and wide + 2 is dot.
  // Even at the rim, dot's arc is only about 0.03 pixels long.
  EXPECT_FALSE(by_node.contains(narrow + 1));
  EXPECT_TRUE(by_node.contains(wide + 1));
  EXPECT_FALSE(by_node.contains(wide + 2)) << "dot";
}

TEST(RingLayout, HitsWrapAroundTwelveOClock) {
  // The arc runs from 6.0 to 6.5, past the full circle at about 6.283, so it goes on to about
  // 0.217 on the other side: 0.1 hits and 0.3 does not. The inner radius belongs to the segment,
  // the outer one does not.
  const RingSegment s{1, 1, 10, 20, 6.0f, 0.5f, {}};
  struct Case {
    float angle, dist;
    bool hit;
  };
  const Case cases[] = {{6.1f, 15, true}, {0.1f, 15, true},  {0.3f, 15, false}, {5.9f, 15, false},
                        {6.1f, 10, true}, {6.1f, 20, false}, {6.1f, 9.9f, false}};
  for (const auto& c : cases) EXPECT_EQ(s.hit(c.angle, c.dist), c.hit) << c.angle << " " << c.dist;
  const RingSegment plain{1, 1, 10, 20, 1.0f, 0.5f, {}};
  EXPECT_TRUE(plain.hit(1.0f, 12));
  EXPECT_TRUE(plain.hit(1.5f, 12)) << "both ends belong to the arc";
  EXPECT_FALSE(plain.hit(0.1f, 12));
}

TEST(RingLayout, RandomTreesNestWithoutOverlap) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    ChartFixture f(1 + rng() % 100000);
    std::vector<NodeId> folders{0};
    for (size_t i = 0; i < folders.size() && f.nodes.size() < 300; ++i) {
      const uint64_t parent_size = f.nodes[folders[i]].to_size;
      for (int k = static_cast<int>(rng() % 10); k > 0; --k) {
        // One size in eight is forced to 0. The + 2 keeps the modulus above zero for an empty
        // parent, and up to nine children of nearly half the parent's size can outweigh it.
        const uint64_t size = rng() % 8 == 0 ? 0 : rng() % (parent_size / 2 + 2);
        const NodeId id = f.add(folders[i], "n", size, rng() % 2);
        if (f.nodes[id].is_folder) folders.push_back(id);
      }
    }
    const auto l = RingLayout::build(inputs(f, 300 + seed * 7 % 200));
    ASSERT_TRUE(l);
    std::map<NodeId, const RingSegment*> by_node;
    std::map<NodeId, NodeId> parent_of;
    for (const auto& [id, d] : f.nodes)
      for (NodeId c : d.children) parent_of[c] = id;
    std::map<NodeId, std::vector<const RingSegment*>> by_parent;
    for (const auto& s : l->segments) {
      if (!s.node) continue;
      by_node[*s.node] = &s;
      if (*s.node == 0) continue;
      // at() throws when the parent has no earlier segment, so this also tests that parents are
      // drawn, and come first.
      const RingSegment* p = by_node.at(parent_of.at(*s.node));
      EXPECT_EQ(s.depth, p->depth + 1);
      EXPECT_GE(s.start_angle, p->start_angle - 1e-4f) << "seed " << seed;
      EXPECT_LE(s.start_angle + s.sweep, p->start_angle + p->sweep + 1e-4f) << "seed " << seed;
      EXPECT_GE(s.inner_radius, p->outer_radius) << "seed " << seed;
      // Each earlier sibling must end before this one starts, so siblings must also come in the
      // order of their angles.
      for (const RingSegment* o : by_parent[*p->node])
        EXPECT_LE(o->start_angle + o->sweep, s.start_angle + 1e-4f) << "seed " << seed << " siblings overlap";
      by_parent[*p->node].push_back(&s);
    }
    // The same inputs must give the same floats bit for bit, hence no tolerance below.
    const auto again = RingLayout::build(inputs(f, 300 + seed * 7 % 200));
    ASSERT_EQ(again->segments.size(), l->segments.size());
    for (size_t i = 0; i < l->segments.size(); ++i) {
      EXPECT_EQ(again->segments[i].node, l->segments[i].node);
      EXPECT_EQ(again->segments[i].start_angle, l->segments[i].start_angle);
      EXPECT_EQ(again->segments[i].sweep, l->segments[i].sweep);
    }
  }
}

}  // namespace
}  // namespace qv
