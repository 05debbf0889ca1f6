/*
 * Checks that a file with several hard links is counted once in folder totals. Each link adds its
 * share, the allocated size divided by the link count, to the folders above it, and one member of
 * the group also carries the remainder. Nodes start in groups of their own; resolve_hardlink then
 * merges those with the same identity, or splits one off, and returns the folders whose totals
 * changed. HardlinkTable holds the groups and reuses their slots.
 */
#include <gtest/gtest.h>

#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {

// Adds one link below the folder named in the path, creating that folder if needed; a path without
// a slash goes directly under the root. The identity is not given here, so tests supply it later
// through resolve_hardlink.
NodeId add_link(Snapshot& s, std::string_view path, uint64_t size, int64_t modified, uint64_t links,
                uint64_t allocated) {
  auto slash = path.rfind('/');
  NodeId parent = slash == std::string_view::npos ? kRootId : test::folder(s, path.substr(0, slash));
  std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return s.add_file_node(test::name(s, leaf), parent, size, modified, 0, true, links, allocated);
}

TEST(HardlinkTable, GroupLifecycleReusesSlots) {
  HardlinkTable t;
  // The group starts with node 1 as its member and a link count of 2. The count is what was
  // reported for the file and does not limit the members, as three nodes join here.
  uint32_t g = t.create_group(1, 2);
  t.link_node(2, g);
  t.link_node(3, g);
  EXPECT_EQ(t.members_of(g), (std::vector<NodeId>{1, 2, 3}));
  t.unlink_node(1);
  EXPECT_EQ(t.members_of(g), (std::vector<NodeId>{2, 3}));
  uint32_t h = t.create_group(7, 2);
  // Node 7 was the only member, so its leaving frees the slot, which the next create_group hands
  // out again. Group g keeps nodes 2 and 3 and remains the one live group.
  t.unlink_node(7);  // frees h
  EXPECT_EQ(t.live_groups(), 1u);
  uint32_t reused = t.create_group(8, 2);
  EXPECT_EQ(reused, h);
  t.unlink_node(2);
  t.unlink_node(3);
  t.unlink_node(8);
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.slot_count(), 0u);  // the table returns to its empty state
}

TEST(Hardlinks, LinkCountBelowTwoLeavesTheGroup) {
  Snapshot s("/r");
  NodeId one = add_link(s, "one", 10, 0, 1, 4096);
  EXPECT_FALSE(s.node(one).flags & flag::HARDLINK);
  EXPECT_TRUE(s.hardlinks().empty());
  NodeId two = add_link(s, "two", 10, 0, 2, 4096);
  EXPECT_EQ(s.hardlink_group_of(two), 2u);
  // Lowering the count to 1 has the same effect as adding the file with one link: the flag goes
  // and the node leaves its group.
  s.set_hardlink(two, 1);
  EXPECT_FALSE(s.node(two).flags & flag::HARDLINK);
  EXPECT_FALSE(s.hardlink_group_of(two));
}

TEST(Hardlinks, SameIdentityMergesIntoOneGroupCountedOnce) {
  Snapshot s("/r");
  // With a link count of 2 each link contributes 8192 / 2 = 4096 from the start, even before the
  // other link is known. That is why merging the two groups changes no total.
  NodeId a = add_link(s, "x/a", 8192, 100, 2, 8192);
  EXPECT_TRUE(s.resolve_hardlink(a, 77).empty());
  NodeId b = add_link(s, "y/b", 8192, 100, 2, 8192);
  // Identical records join without changing any total.
  EXPECT_TRUE(s.resolve_hardlink(b, 77).empty());
  EXPECT_EQ(s.hardlink_group_of(a), 2u);
  EXPECT_EQ(s.hardlinks().live_groups(), 1u);
  EXPECT_EQ(s.node(kRootId).size, 8192u);  // 4096 + 4096: the file counts once
  test::expect_totals_exact(s);
}

TEST(Hardlinks, DisagreeingMembersTakeTheNewRecord) {
  Snapshot s("/r");
  NodeId a = add_link(s, "x/a", 4096, 100, 2, 4096);
  s.resolve_hardlink(a, 5);
  // The same file listed again elsewhere, grown and newer, now with 3 links.
  NodeId b = add_link(s, "y/b", 12288, 200, 3, 12288);
  auto changed = s.resolve_hardlink(b, 5);
  NodeId x = *s.lookup_path("x"), y = *s.lookup_path("y");
  // Before the merge x held 4096 / 2 = 2048 for the old record. The new one gives 12288 / 3 = 4096
  // for each link.
  EXPECT_EQ(changed, (std::vector<NodeId>{x, y}));
  // A file node keeps the full allocated size; only the folders above it work with shares.
  EXPECT_EQ(s.node(a).size, 12288u);
  EXPECT_EQ(s.node(a).modified, 200);
  EXPECT_EQ(s.hardlink_group_of(a), 3u);
  EXPECT_EQ(s.node(x).size, 4096u);
  EXPECT_EQ(s.node(y).size, 4096u);
  // Two of the three links are known, so the root holds two shares, 8192 of the 12288 bytes.
  EXPECT_EQ(s.node(kRootId).size, 8192u);
  EXPECT_EQ(s.node(x).modified, 200);
  test::expect_totals_exact(s);
}

TEST(Hardlinks, SharesOfAllLinksAddUpToTheAllocatedSize) {
  Snapshot s("/r");
  std::vector<NodeId> links;
  for (const char* p : {"x/a", "y/b", "z/c"}) {
    links.push_back(add_link(s, p, 4096, 0, 3, 4096));
    s.resolve_hardlink(links.back(), 7);
  }
  NodeId x = *s.lookup_path("x"), y = *s.lookup_path("y"), z = *s.lookup_path("z");
  EXPECT_EQ(s.node(kRootId).size, 4096u);
  // 4096 does not divide by three: the shares are 1365 each with 1 left over. One member takes
  // 1366, so the three folders add up to 4096 exactly.
  EXPECT_EQ(s.node(x).size + s.node(y).size + s.node(z).size, 4096u);
  test::expect_totals_exact(s);

  // The member carrying the remainder leaves; the next one carries it.
  s.detach_node(links[0]);
  // The remaining shares are 1366 + 1365 = 2731, with the extra byte now counted under y.
  EXPECT_EQ(s.node(kRootId).size, 2731u);
  EXPECT_EQ(s.node(y).size, 1366u);
  test::expect_totals_exact(s);

  // Another file after all: alone in its group, it carries its own remainder.
  Snapshot t("/r");
  NodeId a = add_link(t, "a", 4096, 0, 3, 4096);
  t.resolve_hardlink(a, 1);
  for (const char* p : {"b", "c"}) t.resolve_hardlink(add_link(t, p, 4096, 0, 3, 4096), 1);
  EXPECT_EQ(t.node(kRootId).size, 4096u);
  // Node a leaves for a group of its own and keeps 1366, while the group of b and c needs a new
  // carrier for its remainder. The root therefore grows by one byte to 4097, since two separate
  // files are counted now.
  t.resolve_hardlink(a, 2);
  EXPECT_EQ(t.node(kRootId).size, 1366u + 1366u + 1365u);
  test::expect_totals_exact(t);
}

TEST(Hardlinks, ShrinkingSharesSaturateAtZero) {
  Snapshot s("/r");
  NodeId a = add_link(s, "x/a", 8192, 0, 2, 8192);
  s.resolve_hardlink(a, 9);
  NodeId x = *s.lookup_path("x");
  // The folder should hold a share of 8192 / 2 = 4096. Sizes are unsigned, so subtracting that
  // from 0 without a floor would wrap to a huge number. The totals are wrong on purpose here, so
  // exactness is not checked at the end.
  s.node_mut(x).size = 0;  // totals already inconsistent
  NodeId b = add_link(s, "y/b", 0, 0, 2, 0);
  s.resolve_hardlink(b, 9);  // the file shrank to nothing: x loses 4096 it does not have
  EXPECT_EQ(s.node(x).size, 0u);
  EXPECT_EQ(s.node(a).size, 0u);
}

TEST(Hardlinks, NewIdentityMovesANodeOutOfASharedGroup) {
  Snapshot s("/r");
  NodeId a = add_link(s, "a", 4096, 0, 2, 4096);
  s.resolve_hardlink(a, 1);
  NodeId b = add_link(s, "b", 4096, 0, 2, 4096);
  s.resolve_hardlink(b, 1);
  // b turns out to be another file: it gets a group of its own.
  EXPECT_TRUE(s.resolve_hardlink(b, 2).empty());
  // Both groups have a link count of 2, so each node's share stays at 2048 and the split changes
  // no folder total.
  EXPECT_EQ(s.hardlinks().live_groups(), 2u);
  EXPECT_EQ(s.hardlinks().group_of_identity(2), s.hardlinks().member(b)->group);
  EXPECT_NE(s.hardlinks().member(a)->group, s.hardlinks().member(b)->group);
}

TEST(Hardlinks, RemovalFreesTheGroup) {
  Snapshot s("/r");
  NodeId a = add_link(s, "a", 4096, 0, 2, 4096);
  // The link count says 2, but this was the only known member, so the group goes with it.
  s.detach_node(a);
  EXPECT_FALSE(s.node(a).flags & flag::HARDLINK);
  EXPECT_TRUE(s.hardlinks().empty());
  NodeId b = add_link(s, "b", 4096, 0, 2, 4096);
  // The emptied table starts numbering over, so the next group gets slot 0 again.
  EXPECT_EQ(s.hardlinks().member(b)->group, 0u);
  test::expect_totals_exact(s);
}

}  // namespace
}  // namespace qv
