/*
 * Checks which nodes of a snapshot get into the chart map, in what order and to what depth, and
 * that the lookup of a single node's place agrees with that map. Each test puts a small tree
 * together with exact sizes, then build() makes the map from the root or a focus and position()
 * asks for one node. Sizes and flags have to be set before the build, since the entries hold what
 * was read at that time.
 */
#include <gtest/gtest.h>

#include "app_fs/view_model/view_node_cache.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

struct Tree {
  Snapshot s{"/r"};
  NodeId folder(NodeId parent, std::string_view name) { return s.add_folder_node(*s.names().intern(name), parent, 0); }
  // The size is handed over twice, so folders add up to the plain sum: 999,800 + 100 + 99 + 1
  // gives the 1,000,000 asserted below.
  NodeId file(NodeId parent, std::string_view name, uint64_t size) {
    return s.add_file_node(*s.names().intern(name), parent, size, 0, 0, false, 1, size);
  }
};

// A fixed time lets the start of the animation be compared exactly.
const MonotonicTime kNow = MonotonicTime{} + std::chrono::hours(2);

ViewNodeMap build(const Snapshot& s, bool show_files = true, std::optional<NodeId> focus = std::nullopt) {
  return build_view_node_data(s, ColumnMode::Size, show_files, false, ColorMode::None, focus, false, GroupFilter{},
                              kNow);
}
// The optional keeps "not in the chart" apart from position 0, which is a real place.
std::optional<uint64_t> position(const Snapshot& s, NodeId node, bool show_files = true) {
  const ChartPosition p = chart_contains_node(s, ColumnMode::Size, show_files, false, false, node);
  if (!p.contained) return std::nullopt;
  return p.position;
}

TEST(ViewNodeBuild, ChildrenByMeasureAboveTheMinimum) {
  Tree t;
  const NodeId big = t.folder(0, "big");
  t.file(big, "f", 999'800);
  // Exactly 1,000,000 / 10,000, so the minimum itself is still kept.
  const NodeId kept = t.file(0, "kept", 100);
  t.file(0, "dropped", 99);  // under 1/10000 of 1,000,000 (after kept and big)
  const NodeId gone = t.file(0, "gone", 1);
  // Setting the flag alone leaves the parent's size as it was, so the total still includes this
  // byte.
  t.s.set_flags(gone, t.s.flags(gone) | flag::REMOVED);
  ASSERT_EQ(t.s.node(0).size, 1'000'000u);

  const ViewNodeMap m = build(t.s);
  ASSERT_TRUE(m.contains(0));
  EXPECT_EQ(m.at(0).children, (std::vector<NodeId>{big, kept}));
  EXPECT_EQ(m.at(0).to_size, 1'000'000u);
  EXPECT_EQ(m.at(0).from_size, 0u) << "every entry grows from 0";
  EXPECT_EQ(m.at(0).animation_start, kNow);
  EXPECT_TRUE(m.at(big).is_folder);
  EXPECT_FALSE(m.at(kept).is_folder);

  const ViewNodeMap f = build(t.s, false);
  EXPECT_EQ(f.at(0).children, (std::vector<NodeId>{big}));
  EXPECT_TRUE(f.at(big).children.empty());
  EXPECT_EQ(position(t.s, kept, false), std::nullopt) << "a file while files do not show";
  // The second entry under the root has index 1.
  EXPECT_EQ(position(t.s, kept), 1u);
  EXPECT_EQ(position(t.s, 0), 0u);
  EXPECT_EQ(position(t.s, gone), std::nullopt);
}

TEST(ViewNodeBuild, EqualSizesKeepTheSnapshotOrderAndDepthStopsAtNine) {
  Tree t;
  // Added with b before a, so an order by name would show up in the list.
  const NodeId b = t.file(0, "b", 5), a = t.file(0, "a", 5);
  std::vector<NodeId> chain{0};
  // chain[i] lies i levels below the root, down to chain[11].
  for (int i = 0; i < 11; ++i) chain.push_back(t.folder(chain.back(), "d" + std::to_string(i)));
  t.file(chain.back(), "deep", 1000);
  const ViewNodeMap m = build(t.s);
  EXPECT_EQ(m.at(0).children, (std::vector<NodeId>{chain[1], b, a}));
  ASSERT_TRUE(m.contains(chain[9]));
  EXPECT_TRUE(m.at(chain[9]).children.empty()) << "nine levels below the root: no children";
  EXPECT_FALSE(m.contains(chain[10]));
  // Each folder of the chain comes first in its parent's list, so the position stays 0 all the way
  // down.
  EXPECT_EQ(position(t.s, chain[9]), 0u);
  EXPECT_EQ(position(t.s, chain[10]), std::nullopt) << "ten levels deep";

  const ViewNodeMap focused = build(t.s, true, chain[5]);
  EXPECT_TRUE(focused.contains(chain[5]));
  EXPECT_FALSE(focused.contains(0));
  // Depth counts from the focus: chain[11] is six levels below chain[5].
  EXPECT_TRUE(focused.contains(chain[11])) << "the chart starts at the focus";
}

}  // namespace
}  // namespace qv
