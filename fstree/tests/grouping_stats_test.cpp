/*
 * Checks the figures NodeGrouping reports for a single node, once by category through a
 * classification index and once by extension through a projection map. The small index defined
 * here answers for class 0 alone, so the tree, the index and the expected numbers can all be
 * followed by hand. Nodes outside the group, and removed ones, must yield all-zero stats.
 */
#include <gtest/gtest.h>

#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {

// An index where everything below folder `cls_root` has class 0 and keeps
// totals only for that folder.
struct OneClassIndex : ClassificationIndexView {
  NodeId cls_root;
  explicit OneClassIndex(NodeId r) : cls_root(r) {}
  uint64_t node_count() const override { return 0; }
  uint64_t generation() const override { return 0; }
  bool has_pending_work() const override { return false; }
  uint64_t stamp() const override { return 0; }
  size_t heap_bytes() const override { return 0; }
  bool lookup_class(std::span<const NodeRecord> nodes, NodeId id, uint16_t c) const override {
    return c == 0 && is_same_or_descendant(nodes, cls_root, id);
  }
  bool node_has_class(uint16_t c, const Snapshot& s, NodeId id) const override {
    // The root lies above cls_root, so lookup_class would refuse it; it is let through separately.
    return c == 0 && (id == kRootId || lookup_class(s.nodes(), id, c));
  }
  std::optional<NodeStats> class_totals(NodeId id, uint16_t c) const override {
    // These totals match nothing in the tree, so seeing them in a result proves that they came
    // from the index and were not summed from nodes.
    if (id == kRootId && c == 0) return NodeStats{1, 2, 3, 4};
    return std::nullopt;
  }
};

TEST(NodeStats, ByCategoryAndByExtension) {
  Snapshot s("/r");
  NodeId cache = test::folder(s, "cache");
  NodeId f = test::file(s, "cache/a.bin", 100);
  NodeId other = test::file(s, "b.txt", 5);
  auto index = std::make_shared<OneClassIndex>(cache);
  NodeGrouping by_class(NodeGrouping::ByCategory{index, 0});
  // The 100 bytes occupy one block of 4096, hence the two different sizes.
  EXPECT_EQ(by_class.node_stats(s, f), (NodeStats{4096, 100, 1, 0}));
  EXPECT_EQ(by_class.node_stats(s, cache), (NodeStats{4096, 4096, 1, 0}));
  EXPECT_EQ(by_class.node_stats(s, kRootId), (NodeStats{1, 2, 3, 4}));  // totals the index keeps
  EXPECT_EQ(by_class.node_stats(s, other), NodeStats{});
  s.detach_node(f);
  EXPECT_EQ(by_class.node_stats(s, f), NodeStats{});  // removed nodes count for nothing

  // The projection is filled by hand with one entry. A node found in it gets that entry's figures,
  // and one without an entry, such as cache, gets zeros.
  auto projection = std::make_shared<ExtensionProjection>();
  (*projection)[other] = ExtensionGroupStats{4096, 5, 1, 0};
  NodeGrouping by_ext(NodeGrouping::ByExtension{projection});
  EXPECT_EQ(by_ext.node_stats(s, other), (NodeStats{4096, 5, 1, 0}));
  EXPECT_EQ(by_ext.node_stats(s, cache), NodeStats{});
}

}  // namespace
}  // namespace qv
