// The rows of the duplicates view: group ids, row keys and the table
// built from a result.
#include <gtest/gtest.h>

#include <absl/hash/hash.h>

#include "app_fs/duplicates_table.hpp"

namespace qv {
namespace {

DuplicateGroup name_group(std::string name, uint64_t size, std::vector<NodeKey> members) {
  DuplicateGroup g;
  g.key_text = std::move(name);
  g.size = size;
  g.members = std::make_shared<const std::vector<NodeKey>>(std::move(members));
  g.wasted = size * (g.members->size() - 1);
  return g;
}

DuplicateGroup content_group(uint8_t digest_byte, uint64_t size, std::string name) {
  DuplicateGroup g = name_group(std::move(name), size, {{1, 0}, {2, 0}});
  g.key.kind = DuplicateGroupKey::content;
  g.key.digest.fill(digest_byte);
  return g;
}

TEST(DuplicateGroupId, DependsOnSizeAndDigestOrName) {
  // BLAKE3 of 0a00000000000000 "a.txt": 24b43452ca25eaed...
  EXPECT_EQ(duplicate_group_id(name_group("a.txt", 10, {})), 0xedea25ca5234b424u);
  EXPECT_NE(duplicate_group_id(name_group("a.txt", 11, {})), duplicate_group_id(name_group("a.txt", 10, {})));
  // Content groups: the digest decides, not the name text.
  EXPECT_EQ(duplicate_group_id(content_group(7, 10, "x")), duplicate_group_id(content_group(7, 10, "y")));
  EXPECT_NE(duplicate_group_id(content_group(7, 10, "x")), duplicate_group_id(content_group(8, 10, "x")));
  EXPECT_NE(duplicate_group_id(content_group(7, 10, "a.txt")), duplicate_group_id(name_group("a.txt", 10, {})));
}

TEST(DuplicateRowKey, ComparesTheTagAndItsPayloadOnly) {
  const DuplicateRowKey g = DuplicateRowKey::of_group(5);
  DuplicateRowKey g_with_node = g;
  g_with_node.node = {9, 9};
  EXPECT_EQ(g, g_with_node);
  EXPECT_EQ(absl::HashOf(g), absl::HashOf(g_with_node));
  const DuplicateRowKey m = DuplicateRowKey::of_member({5, 0});
  DuplicateRowKey m_with_id = m;
  m_with_id.group_id = 77;
  EXPECT_EQ(m, m_with_id);
  EXPECT_EQ(absl::HashOf(m), absl::HashOf(m_with_id));
  EXPECT_NE(g, m);
  EXPECT_NE(DuplicateRowKey::of_member({5, 1}), m);
  EXPECT_EQ(DuplicateRowKey{}, DuplicateRowKey{});
}

TEST(DuplicatesTable, RootsFollowTheDisplayOrderAndChildrenTheStoredMembers) {
  auto groups = std::make_shared<const std::vector<DuplicateGroup>>(std::vector<DuplicateGroup>{
      name_group("a", 1, {{4, 0}, {2, 1}}), name_group("b", 2, {{3, 0}, {1, 0}, {9, 2}}), name_group("c", 3, {})});
  auto order = std::make_shared<const std::vector<size_t>>(std::vector<size_t>{1, 2, 0});
  const DuplicatesTable table = DuplicatesTable::build(groups, order);
  ASSERT_EQ(table.roots.size(), 3u);
  EXPECT_EQ(table.roots[0], DuplicateRowKey::of_group(duplicate_group_id((*groups)[1])));
  EXPECT_EQ(table.roots[2], DuplicateRowKey::of_group(duplicate_group_id((*groups)[0])));
  EXPECT_TRUE(table.built_from(order));
  EXPECT_FALSE(table.built_from(std::make_shared<const std::vector<size_t>>(*order)));

  EXPECT_EQ(table.children(table.roots[0]),
            (std::vector<DuplicateRowKey>{DuplicateRowKey::of_member({3, 0}), DuplicateRowKey::of_member({1, 0}),
                                          DuplicateRowKey::of_member({9, 2})}));
  EXPECT_TRUE(table.has_children(table.roots[0]));
  EXPECT_FALSE(table.has_children(table.roots[1]));  // a group without members
  EXPECT_TRUE(table.children(DuplicateRowKey::of_member({3, 0})).empty());
  EXPECT_FALSE(table.has_children(DuplicateRowKey::of_group(12345)));
  EXPECT_EQ(table.group_of(DuplicateRowKey::of_group(12345)), nullptr);
}

TEST(DuplicatesTable, GroupKeysSurviveANewResultAndTheLaterOfTwoEqualKeysWins) {
  auto first = std::make_shared<const std::vector<DuplicateGroup>>(
      std::vector<DuplicateGroup>{content_group(1, 10, "x"), content_group(2, 10, "y")});
  auto second = std::make_shared<const std::vector<DuplicateGroup>>(std::vector<DuplicateGroup>{
      content_group(2, 10, "y renamed"), content_group(1, 10, "x"), content_group(1, 10, "x again")});
  const DuplicatesTable a = DuplicatesTable::build(first, std::make_shared<const std::vector<size_t>>(std::vector<size_t>{0, 1}));
  const DuplicatesTable b =
      DuplicatesTable::build(second, std::make_shared<const std::vector<size_t>>(std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(a.roots[1], b.roots[1]);  // the same group, wherever it now stands
  EXPECT_EQ(b.roots[0], b.roots[2]);
  EXPECT_EQ(b.group_of(b.roots[0])->key_text, "x again");
  EXPECT_EQ(b.index.size(), 2u);
}

}  // namespace
}  // namespace qv
