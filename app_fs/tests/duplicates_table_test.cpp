// The rows of the duplicates view: group ids, row keys and the table
// built from a result.
#include <gtest/gtest.h>

#include <absl/hash/hash.h>

#include "app_fs/duplicates/duplicates_rows.hpp"
#include "app_fs/duplicates/duplicates_table.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

// Leaves the key at its default, which duplicate_group_id treats as a group found by name. Each
// member is a node id followed by the id of its source.
DuplicateGroup name_group(std::string name, uint64_t size, std::vector<NodeKey> members) {
  DuplicateGroup g;
  g.key_text = std::move(name);
  g.size = size;
  g.members = std::make_shared<const std::vector<NodeKey>>(std::move(members));
  // One copy is needed and the others are waste: three members of 2 bytes give 2 * (3 - 1) = 4.
  g.wasted = size * (g.members->size() - 1);
  return g;
}

// Fills the whole digest with one byte, so two groups have the same digest exactly when
// digest_byte is the same. The name is display text only.
DuplicateGroup content_group(uint8_t digest_byte, uint64_t size, std::string name) {
  DuplicateGroup g = name_group(std::move(name), size, {{1, 0}, {2, 0}});
  g.key.kind = DuplicateGroupKey::content;
  g.key.digest.fill(digest_byte);
  return g;
}

// The hashed bytes are the size as eight little-endian bytes and then the name. The id is the
// first eight bytes of the hash read as a little-endian number, so 24 b4 34 52 ca 25 ea ed becomes
// 0xedea25ca5234b424.
TEST(DuplicateGroupId, DependsOnSizeAndDigestOrName) {
  // BLAKE3 of 0a00000000000000 "a.txt": 24b43452ca25eaed...
  EXPECT_EQ(duplicate_group_id(name_group("a.txt", 10, {})), 0xedea25ca5234b424u);
  EXPECT_NE(duplicate_group_id(name_group("a.txt", 11, {})), duplicate_group_id(name_group("a.txt", 10, {})));
  // Content groups: the digest decides, not the name text.
  EXPECT_EQ(duplicate_group_id(content_group(7, 10, "x")), duplicate_group_id(content_group(7, 10, "y")));
  EXPECT_NE(duplicate_group_id(content_group(7, 10, "x")), duplicate_group_id(content_group(8, 10, "x")));
  // Size and name text are equal here, so only the kind of group keeps the two ids apart.
  EXPECT_NE(duplicate_group_id(content_group(7, 10, "a.txt")), duplicate_group_id(name_group("a.txt", 10, {})));
}

TEST(DuplicatesRowKey, ComparesTheTagAndItsPayloadOnly) {
  const DuplicatesRowKey g = DuplicatesRowKey::group(5);
  DuplicatesRowKey g_with_node = g;
  // The node is not part of a group key's payload, so setting it must change neither equality nor
  // the hash; equal keys with different hashes would get lost in a hash table.
  g_with_node.node = 9;
  EXPECT_EQ(g, g_with_node);
  EXPECT_EQ(absl::HashOf(g), absl::HashOf(g_with_node));
  // Uses the number 5 again on purpose: only the tag tells this key from the group key above.
  const DuplicatesRowKey m = DuplicatesRowKey::member({5, 0});
  EXPECT_NE(g, m);
  EXPECT_NE(DuplicatesRowKey::member({5, 1}), m);
  EXPECT_NE(DuplicatesRowKey::member({6, 0}), m);
  EXPECT_EQ(node_key_of(m), (NodeKey{5, 0}));
  EXPECT_EQ(node_key_of(g), std::nullopt);
  EXPECT_EQ(DuplicatesRowKey{}, DuplicatesRowKey{});
}

TEST(DuplicatesTable, RootsFollowTheDisplayOrderAndChildrenTheStoredMembers) {
  auto groups = std::make_shared<const std::vector<DuplicateGroup>>(std::vector<DuplicateGroup>{
      name_group("a", 1, {{4, 0}, {2, 1}}), name_group("b", 2, {{3, 0}, {1, 0}, {9, 2}}), name_group("c", 3, {})});
  // The order holds indices into the groups, so the roots become b, c, a.
  auto order = std::make_shared<const std::vector<size_t>>(std::vector<size_t>{1, 2, 0});
  const DuplicatesTable table = DuplicatesTable::build(groups, order);
  ASSERT_EQ(table.roots.size(), 3u);
  EXPECT_EQ(table.roots[0], DuplicatesRowKey::group(duplicate_group_id((*groups)[1])));
  EXPECT_EQ(table.roots[2], DuplicatesRowKey::group(duplicate_group_id((*groups)[0])));
  EXPECT_TRUE(table.built_from(order));
  // An equal copy of the order does not count: built_from compares which object it is, not what it
  // holds. A new result therefore needs a new order object to be noticed.
  EXPECT_FALSE(table.built_from(std::make_shared<const std::vector<size_t>>(*order)));

  // The members come as stored, 3, 1, 9, and are not sorted by id.
  EXPECT_EQ(table.children(table.roots[0]),
            (std::vector<DuplicatesRowKey>{DuplicatesRowKey::member({3, 0}), DuplicatesRowKey::member({1, 0}),
                                          DuplicatesRowKey::member({9, 2})}));
  EXPECT_TRUE(table.has_children(table.roots[0]));
  EXPECT_FALSE(table.has_children(table.roots[1]));  // a group without members
  EXPECT_TRUE(table.children(DuplicatesRowKey::member({3, 0})).empty());
  // A key the table does not know, such as one kept from an earlier result, gives no children and
  // a null group instead of failing.
  EXPECT_FALSE(table.has_children(DuplicatesRowKey::group(12345)));
  EXPECT_EQ(table.group_of(DuplicatesRowKey::group(12345)), nullptr);

  // An answer carries its groups' ids, worked out on the finder's thread;
  // the table built with them is the same table.
  const DuplicateGroups answer = sum_duplicate_groups(*groups, *order);
  ASSERT_TRUE(answer.ids);
  // The tables above were built without ids, so that argument may be left out; the roots must come
  // out the same either way.
  const DuplicatesTable given = DuplicatesTable::build(answer.groups, answer.display_order, answer.ids);
  EXPECT_EQ(given.roots, table.roots);
  EXPECT_TRUE(given.has_children(given.roots[0]));
  EXPECT_FALSE(given.has_children(given.roots[1]));
}

TEST(DuplicatesTable, GroupKeysSurviveANewResultAndTheLaterOfTwoEqualKeysWins) {
  auto first = std::make_shared<const std::vector<DuplicateGroup>>(
      std::vector<DuplicateGroup>{content_group(1, 10, "x"), content_group(2, 10, "y")});
  auto second = std::make_shared<const std::vector<DuplicateGroup>>(std::vector<DuplicateGroup>{
      content_group(2, 10, "y renamed"), content_group(1, 10, "x"), content_group(1, 10, "x again")});
  const DuplicatesTable a = DuplicatesTable::build(first, std::make_shared<const std::vector<size_t>>(std::vector<size_t>{0, 1}));
  // The order 1, 0, 2 puts the group with digest 2 at root 1, where the first table has it too,
  // although it moved from index 1 to index 0 in the stored list and got another name.
  const DuplicatesTable b =
      DuplicatesTable::build(second, std::make_shared<const std::vector<size_t>>(std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(a.roots[1], b.roots[1]);  // the same group, wherever it now stands
  // Both have digest 1 and size 10, and the differing name text does not enter the key.
  EXPECT_EQ(b.roots[0], b.roots[2]);
  EXPECT_EQ(b.group_of(b.roots[0])->key_text, "x again");
  // Three roots but two distinct keys, so the index has one entry fewer than there are rows.
  EXPECT_EQ(b.index.size(), 2u);
}

TEST(DuplicatesRows, GroupMemberAndPlaceholderRows) {
  // The placeholder name "Unknown" is compared below, so the language must be fixed first.
  l10n::set_ui_language("en-US");
  Snapshot s("/r");
  const NodeId d1 = test::folder(s, "d1"), d2 = test::folder(s, "d2");
  const NodeId f1 = test::file(s, "d1/f", 7), f2 = test::file(s, "d2/f", 7);
  ViewFrame frame;
  // The member keys below refer to this source by its id 4. Sources 5 and 9 are not in the frame
  // and so stand for closed snapshots.
  frame.sources.push_back(SourceSnapshot{4, &s});
  RowRenderInputs inputs;
  inputs.sources = frame.sources;
  inputs.size_format = 2;

  struct Case {
    const char* what;
    DuplicateGroup group;
    uint32_t folders, files;
    bool is_file;
  };
  // The first member decides for the whole group whether it counts as files or folders, and the
  // count is the number of members, repeats included: d2 listed twice still gives 3. If the first
  // member cannot be looked up, the group counts as files, even when the second is a folder.
  const Case cases[] = {
      {"files", name_group("f", 7, {{f1, 4}, {f2, 4}}), 0, 2, true},
      {"folders", name_group("d", 0, {{d1, 4}, {d2, 4}, {d2, 4}}), 3, 0, false},
      {"first member in a closed snapshot", name_group("d", 0, {{d1, 9}, {d2, 4}}), 0, 2, true},
      {"no members", name_group("e", 5, {}), 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RowRenderContext row = group_row_data(inputs, frame, c.group);
    EXPECT_EQ(row.name, c.group.key_text);
    EXPECT_EQ(row.size, c.group.wasted) << "the size column shows the wasted bytes";
    EXPECT_EQ(row.folders, c.folders);
    EXPECT_EQ(row.files, c.files);
    EXPECT_EQ(row.is_file, c.is_file);
    EXPECT_EQ(row.modified_text, "-");
    EXPECT_EQ(row.size_format, 2);
  }

  auto groups = std::make_shared<const std::vector<DuplicateGroup>>(
      std::vector<DuplicateGroup>{name_group("f", 7, {{f1, 4}, {f2, 4}})});
  const DuplicatesTable table =
      DuplicatesTable::build(groups, std::make_shared<const std::vector<size_t>>(std::vector<size_t>{0}));
  EXPECT_EQ(duplicates_row(inputs, frame, table, table.roots[0]).size, 7u);
  EXPECT_EQ(duplicates_row(inputs, frame, table, DuplicatesRowKey::member({f2, 4})).name, "f");
  // No group in the table has the id 1, so the row gets the placeholder name.
  EXPECT_EQ(duplicates_row(inputs, frame, table, DuplicatesRowKey::group(1)).name, "Unknown");
  const RowRenderContext gone = duplicates_row(inputs, frame, table, DuplicatesRowKey::member({f2, 5}));
  EXPECT_EQ(gone.name, "") << "a member whose snapshot is closed";
  EXPECT_EQ(gone.modified_text, "-");
  // Source 4 is open but has no node 9999; the id must be checked before the node is read.
  EXPECT_EQ(duplicates_row(inputs, frame, table, DuplicatesRowKey::member({9999, 4})).name, "");

  // Leads from a member back to the root row of its group; a node that is in no group gives
  // nothing.
  EXPECT_EQ(group_listing(table, {f2, 4}), table.roots[0]);
  EXPECT_EQ(group_listing(table, {d1, 4}), std::nullopt);
}

TEST(DuplicatesRows, ColumnsDropPercentAndAlwaysShowDuplicates) {
  // Code 1 is taken out and 6 is put at the end because it was missing.
  EXPECT_EQ(duplicates_column_kinds({0, 1, 2}), (ColumnCodes{0, 2, 6}));
  // A 6 that is already there keeps its place and is not added twice.
  EXPECT_EQ(duplicates_column_kinds({0, 6, 2}), (ColumnCodes{0, 6, 2}));
  EXPECT_EQ(duplicates_column_kinds({}), (ColumnCodes{6}));
}

}  // namespace
}  // namespace qv
