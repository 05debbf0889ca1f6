// The orders on small, hand-made cases: what each key compares, where
// nodes without a value go, and how ties break.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "fstree/node_order.hpp"
#include "fstree/snapshot.hpp"
#include "order_fixture.hpp"

namespace qv {
namespace {

// Nodes 1..names.size() as children of the root, in this order; a name
// ending in "/" makes a folder (the slash is not part of the name).
std::unique_ptr<Snapshot> flat(std::vector<std::string> names, std::string root = "/data") {
  // The root takes id 0, so the first name becomes node 1. The case tables rely on this numbering,
  // which holds as long as one node is added per name.
  auto s = std::make_unique<Snapshot>(root);
  for (std::string& name : names) {
    // An empty name has no last character, so back() must not be reached for it.
    bool folder = !name.empty() && name.back() == '/';
    if (folder) name.pop_back();
    NameId id = *s->names().intern(name);
    if (folder) {
      s->add_folder_node(id, kRootId, 0);
    } else {
      s->add_file_node(id, kRootId, 0, 0, 0, false, 1, std::nullopt);
    }
  }
  return s;
}

// Counting from 1 makes the name match the node id that flat() assigns: "n4" is node 4.
std::vector<std::string> numbered(size_t n) {
  std::vector<std::string> names;
  for (size_t i = 1; i <= n; ++i) names.push_back("n" + std::to_string(i));
  return names;
}

// One row of the order table. `ids` is the unsorted input and may leave out nodes of the snapshot;
// the last two lists are what sorting it must give in each direction. `make` is a function, so a
// row's snapshot is built when its turn comes.
struct AnchorCase {
  const char* what;
  SortKey key;
  std::function<std::unique_ptr<Snapshot>()> make;
  std::vector<NodeId> ids;
  std::vector<NodeId> ascending;
  std::vector<NodeId> descending;
};

// `set` runs once all nodes exist, so it may address any id from 1 to n.
std::unique_ptr<Snapshot> with_values(size_t n, std::function<void(Snapshot&)> set) {
  auto s = flat(numbered(n));
  set(*s);
  return s;
}

// Descending is not simply ascending reversed: only the values turn round. Ties still go by
// ascending id, and nodes without a value stay behind the others in both directions.
TEST(OrderAnchors, KeysTiesAndMissingValues) {
  const AnchorCase cases[] = {
      {"case does not count", SortKey::name, [] { return flat({"a", "B"}); }, {2, 1}, {1, 2}, {2, 1}},
      {"equal lowercased names tie by id", SortKey::name, [] { return flat({"x", "y", "README", "w", "Readme"}); },
       {5, 3}, {3, 5}, {3, 5}},
      {"prefix first ascending", SortKey::name, [] { return flat({"abc", "ab"}); }, {1, 2}, {2, 1}, {1, 2}},
      {"bytes from 0x80 after ASCII", SortKey::name, [] { return flat({"\xC3\xA9mile", "zebra"}); }, {1, 2},
       {2, 1}, {1, 2}},
      {"underscore below the letters", SortKey::name, [] { return flat({"AB", "A_B"}); }, {1, 2}, {2, 1}, {1, 2}},
      {"digits compare as bytes", SortKey::name, [] { return flat({"file2", "file10"}); }, {1, 2}, {2, 1}, {1, 2}},
      {"a, ab, B", SortKey::name, [] { return flat({"a", "ab", "B"}); }, {3, 1, 2}, {1, 2, 3}, {3, 2, 1}},
      {"hyphen below the slash", SortKey::path,
       [] {
         // Node 3 is "/data/a/b", inside folder 1. The hyphen (0x2D) is below the slash (0x2F), so
         // "/data/a-b" comes between the folder "/data/a" and its own child.
         auto s = flat({"a/", "a-b"});
         s->add_file_node(*s->names().intern("b"), 1, 0, 0, 0, false, 1, std::nullopt);
         return s;
       },
       {3, 2, 1, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}},
      {"folder key: root first, siblings by id", SortKey::folder,
       [] {
         // The key is the parent's path: empty for the root, "/data/" for nodes 1 to 3, "/data/b/"
         // for node 4. Descending therefore gives 4, then 1, 2, 3 as a tie by id, then 0.
         auto s = flat({"b/", "a", "c"});
         s->add_file_node(*s->names().intern("d"), 1, 0, 0, 0, false, 1, std::nullopt);
         return s;
       },
       {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}, {4, 1, 2, 3, 0}},
      {"modified: times above 0 first", SortKey::modified,
       [] {
         // Times 5 and 7 form the first group, 0 and -5 the second. The direction applies within
         // each group but never swaps them: ascending gives 5, 7, -5, 0 and descending 7, 5, 0,
         // -5.
         return with_values(4, [](Snapshot& s) {
           s.node_mut(1).modified = 5;
           s.node_mut(2).modified = 0;
           s.node_mut(3).modified = -5;
           s.node_mut(4).modified = 7;
         });
       },
       {1, 2, 3, 4}, {1, 4, 3, 2}, {4, 1, 2, 3}},
      {"modified: ties and extremes", SortKey::modified,
       [] {
         return with_values(11, [](Snapshot& s) {
           const int64_t times[] = {0, -1, 100, 0, 0, 0, 100, 0, 200, 1, INT64_MAX};
           for (NodeId i = 1; i <= 11; ++i) s.node_mut(i).modified = times[i - 1];
           // Replaces the 0 from the table. The smallest time still comes after INT64_MAX when
           // ascending, because the group is compared before the value.
           s.node_mut(4).modified = INT64_MIN;
         });
       },
       {1, 2, 3, 4, 5, 7, 9, 10, 11}, {10, 3, 7, 9, 11, 4, 2, 1, 5}, {11, 9, 3, 7, 10, 1, 5, 2, 4}},
      {"size compares unsigned", SortKey::size,
       [] {
         // Read as signed numbers, 2^63 and UINT64_MAX would be negative and sort below 0.
         return with_values(3, [](Snapshot& s) {
           s.node_mut(1).size = 0;
           s.node_mut(2).size = UINT64_MAX;
           s.node_mut(3).size = 1ull << 63;
         });
       },
       {2, 3, 1}, {1, 3, 2}, {2, 3, 1}},
      {"equal sizes by id in both directions", SortKey::size,
       [] { return with_values(9, [](Snapshot& s) { for (NodeId i = 1; i <= 9; ++i) s.node_mut(i).size = 100; }); },
       {9, 2, 4}, {2, 4, 9}, {2, 4, 9}},
      {"file counts", SortKey::files,
       [] {
         return with_values(9, [](Snapshot& s) {
           s.node_mut(4).count = 2;
           s.node_mut(6).count = 1;
           s.node_mut(8).count = 2;
           s.node_mut(9).count = 0;
         });
       },
       {8, 4, 9, 6}, {9, 6, 4, 8}, {4, 8, 6, 9}},
      {"folders: files and folders without entry count 0", SortKey::folders,
       [] {
         // Nodes 4 and 7 count 3 folders and node 10 counts 1. Folder 8 has no entry and node 6 is
         // a file, so both count 0 and tie by id.
         auto s = flat({"n1", "n2", "n3", "f4/", "n5", "n6", "f7/", "f8/", "n9", "f10/"});
         for (int i = 0; i < 3; ++i) s->increment_folder_counts(4);
         for (int i = 0; i < 3; ++i) s->increment_folder_counts(7);
         s->increment_folder_counts(10);
         s->increment_folder_counts(6);  // a file's entry is not read
         return s;
       },
       {10, 8, 7, 6, 4}, {6, 8, 10, 4, 7}, {4, 7, 10, 6, 8}},
      {"scan time: untimed nodes last, by id", SortKey::scan_time,
       [] {
         auto s = flat({"n1", "n2", "n3", "f4/", "n5", "f6/", "n7", "f8/", "n9", "f10/", "n11", "f12/"});
         s->set_folder_scan_time(4, 100);
         s->set_folder_scan_time(6, 250);
         s->set_folder_scan_time(10, 250);
         s->set_folder_scan_time(12, 50);
         // The flags are replaced as a whole, so FOLDER has to be given again. Being removed makes
         // node 12 untimed; its recorded 50 would otherwise put it first when ascending.
         s->set_flags(12, flag::FOLDER | flag::REMOVED);
         return s;
       },
       {12, 10, 8, 6, 4, 1}, {4, 6, 10, 1, 8, 12}, {6, 10, 4, 1, 8, 12}},
      {"scan time: none recorded gives id order", SortKey::scan_time, [] { return flat({"a/", "b", "c/"}); },
       {3, 1, 2}, {1, 2, 3}, {1, 2, 3}},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = c.make();
    std::vector<NodeId> ids = c.ids;
    s->sort_ids(ids, c.key, SortDirection::ascending);
    EXPECT_EQ(ids, c.ascending);
    // Sorting is done in place, so the input order is restored; otherwise the second sort would
    // start from the ascending result.
    ids = c.ids;
    s->sort_ids(ids, c.key, SortDirection::descending);
    EXPECT_EQ(ids, c.descending);
  }
}

TEST(OrderAnchors, SortTextsOfPathAndFolderKeys) {
  // Expected key texts. A path key for the root ends in one slash, even when the root is "/"
  // itself. A folder key is the parent's path with a final slash, and empty for the root, which
  // has no parent.
  struct TextCase {
    const char* root;
    std::vector<std::string> names;  // children of the root, ids from 1
    NodeId id;
    SortKey key;
    std::string text;
  } cases[] = {
      {"/data", {"a"}, 0, SortKey::path, "/data/"},
      {"/data", {"a"}, 1, SortKey::path, "/data/a"},
      {"/", {"a"}, 0, SortKey::path, "/"},
      {"/", {"a"}, 1, SortKey::path, "/a"},
      {"/Data", {"Aa"}, 1, SortKey::path, "/data/aa"},
      {"/data", {"a"}, 0, SortKey::folder, ""},
      {"/Data", {"a"}, 1, SortKey::folder, "/data/"},
      // Capital sigma always lowers to the non-final form; invalid bytes become U+FFFD.
      {"/data", {"\xCE\x91\xCE\xA3"}, 1, SortKey::path, "/data/\xCE\xB1\xCF\x83"},
      {"/data", {"x\xFFy"}, 1, SortKey::path, "/data/x\xEF\xBF\xBDy"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = flat(c.names, c.root);
    auto [text, id] = sort_key_string(c.key, *s, c.id);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(id, c.id);
  }
}

TEST(OrderAnchors, RunTimeDirectionComparatorsMatchTheKernels) {
  auto s = test::make_order_snapshot(300, 3);
  // Shared by every by_name call, which captures it by reference, so it has to stay alive until
  // the loops end.
  auto lower = s->lowercased_pool();
  auto by_name = [&](const Snapshot& snapshot, NodeId a, NodeId b, SortDirection d) {
    return compare_nodes_by_name(snapshot.nodes(), *lower, a, b, d);
  };
  struct Named {
    SortKey key;
    std::function<bool(const Snapshot&, NodeId, NodeId, SortDirection)> less;
  } comparators[] = {
      {SortKey::name, by_name},
      {SortKey::size, compare_nodes_by_size},
      {SortKey::files, compare_nodes_by_file_count},
      {SortKey::folders, compare_nodes_by_folder_count},
      {SortKey::modified, compare_nodes_by_modified},
      {SortKey::scan_time, compare_nodes_by_scan_time},
  };
  for (const Named& c : comparators) {
    // The second direction is a raw value; the reference takes its meaning from is_descending(),
    // and the comparators must read it the same way.
    for (SortDirection d : {SortDirection::ascending, SortDirection{3}}) {
      SCOPED_TRACE(test::key_label(c.key));
      test::ReferenceOrder reference(*s, c.key, is_descending(d));
      // The steps 7 and 5 sample the pairs to keep the run short. Both start at the root and meet
      // at multiples of 35, where a node is compared with itself and must not be less.
      for (NodeId a = 0; a < s->node_count(); a += 7)
        for (NodeId b = 0; b < s->node_count(); b += 5)
          ASSERT_EQ(c.less(*s, a, b, d), reference(a, b)) << a << " " << b;
    }
  }
}

TEST(OrderAnchorsDeathTest, IdOutsideTheNodeTableStopsTheProgram) {
  // The threadsafe style runs the test binary anew for each death check instead of continuing in a
  // forked copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto s = flat({"a", "b", "c"});
  for (SortKey key : {SortKey::size, SortKey::name, SortKey::path}) {
    SCOPED_TRACE(test::key_label(key));
    // The snapshot holds ids 0 to 3, so 99 is the one id outside. The sort runs in the child
    // process, and its error output must contain the message.
    std::vector<NodeId> ids = {1, 2, 99};
    EXPECT_DEATH(s->sort_ids(ids, key, SortDirection::ascending), "node id outside the node table");
  }
}

}  // namespace
}  // namespace qv
