// Sorted children and node lists: filters, the cached path order and its
// invalidation, concurrent and nested use of the cache, and the name order
// of the stored children lists.
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "order_fixture.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

constexpr auto kAsc = SortDirection::ascending;
constexpr auto kDesc = SortDirection::descending;

// The children of `folder` stand in the order of their lowercased names.
void expect_in_name_order(const Snapshot& s, NodeId folder) {
  auto lower = s.lowercased_pool();
  std::vector<NodeId> sorted(s.children(folder).begin(), s.children(folder).end());
  std::vector<NodeId> expected = sorted;
  std::sort(expected.begin(), expected.end(),
            [&](NodeId a, NodeId b) { return name_order_less(s.nodes(), *lower, a, b); });
  EXPECT_EQ(sorted, expected) << s.node_name_bytes(folder);
}

// root: docs/ (hidden .cache/ inside), b.txt, A.txt (hidden), c/ (removed)
struct ListTree {
  Snapshot s{"/data"};
  NodeId docs = folder(s, "docs");
  NodeId b = file(s, "b.txt", 10);
  NodeId a = file(s, "A.txt", 30, 0, flag::HIDDEN_NAME);
  NodeId c = folder(s, "c");
  NodeId cache = folder(s, "docs/.cache");
  NodeId note = file(s, "docs/note", 20);
  ListTree() {
    s.set_flags(cache, s.flags(cache) | flag::HIDDEN_INHERITED);
    s.set_flags(c, s.flags(c) | flag::REMOVED);
  }
};

TEST(OrderLists, SortedChildrenFilters) {
  ListTree t;
  struct Case {
    const char* what;
    NodeId folder;
    bool files, folders, hidden;
    SortKey key;
    SortDirection direction;
    std::vector<NodeId> expected;
  } cases[] = {
      {"everything by name", kRootId, true, true, true, SortKey::name, kAsc, {t.a, t.b, t.c, t.docs}},
      {"hidden left out", kRootId, true, true, false, SortKey::name, kAsc, {t.b, t.c, t.docs}},
      {"files by size, descending", kRootId, true, false, true, SortKey::size, kDesc, {t.a, t.b}},
      {"folders only", kRootId, false, true, false, SortKey::name, kDesc, {t.docs, t.c}},
      {"inherited hidden", t.docs, true, true, false, SortKey::name, kAsc, {t.note}},
      {"neither kind", kRootId, false, false, true, SortKey::name, kAsc, {}},
      {"no children list", t.b, true, true, true, SortKey::name, kAsc, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.s.sorted_children(c.folder, c.files, c.folders, c.hidden, c.key, c.direction), c.expected);
  }
  // The stored list keeps its order.
  EXPECT_EQ(std::vector<NodeId>(t.s.children(kRootId).begin(), t.s.children(kRootId).end()),
            (std::vector<NodeId>{t.docs, t.b, t.a, t.c}));
}

TEST(OrderLists, SortedNodesFilters) {
  ListTree t;
  t.s.set_flags(kRootId, t.s.flags(kRootId) | flag::HIDDEN_NAME);
  struct Case {
    const char* what;
    bool files, folders, hidden;
    SortKey key;
    SortDirection direction;
    std::vector<NodeId> expected;
  } cases[] = {
      // Paths: /data/, /data/a.txt, /data/b.txt, /data/c, /data/docs, /data/docs/.cache, /data/docs/note
      {"path order, all", true, true, true, SortKey::path, kAsc, {0, t.a, t.b, t.c, t.docs, t.cache, t.note}},
      {"hidden root stays", true, true, false, SortKey::path, kAsc, {0, t.b, t.c, t.docs, t.note}},
      {"path descending", true, true, true, SortKey::path, kDesc, {t.note, t.cache, t.docs, t.c, t.b, t.a, 0}},
      {"files by size", true, false, false, SortKey::size, kAsc, {t.b, t.note}},
      {"folders by name", false, true, true, SortKey::name, kAsc, {t.cache, 0, t.c, t.docs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(t.s.sorted_nodes(c.files, c.folders, c.hidden, c.key, c.direction), c.expected);
  }
}

TEST(OrderLists, PathOrderCacheIsReusedUntilDropped) {
  ListTree t;
  auto path_order = [&] { return t.s.sorted_nodes(true, true, true, SortKey::path, kAsc); };
  std::vector<NodeId> first = path_order();
  ASSERT_EQ(first, (std::vector<NodeId>{0, t.a, t.b, t.c, t.docs, t.cache, t.note}));

  // Renaming b.txt to z.txt behind the snapshot's back: the cached order is
  // served as it was, until the cache is dropped.
  NameId z = *t.s.names().intern("z.txt");
  t.s.node_mut(t.b).name = z;
  EXPECT_EQ(path_order(), first);
  t.s.sort_children_by_name();  // reorders stored lists only: the cache stays
  EXPECT_EQ(path_order(), first);
  t.s.drop_sorted_nodes_cache();
  EXPECT_EQ(path_order(), (std::vector<NodeId>{0, t.a, t.c, t.docs, t.cache, t.note, t.b}));

  // Every other order is sorted per call.
  t.s.node_mut(t.b).size = 1000;
  EXPECT_EQ(t.s.sorted_nodes(true, false, true, SortKey::size, kDesc), (std::vector<NodeId>{t.b, t.a, t.note}));

  // A new child drops the cache.
  NodeId d = file(t.s, "docs/d", 1);
  EXPECT_EQ(path_order(), (std::vector<NodeId>{0, t.a, t.c, t.docs, t.cache, d, t.note, t.b}));
}

// Callers on pool threads and outside the pool ask for the path order while
// one of them builds it: none deadlocks on the cache's mutex and all get the
// same list.
TEST(OrderLists, PathOrderCacheUnderConcurrentAndNestedCallers) {
  for (uint32_t round = 0; round < 2; ++round) {
    auto s = std::shared_ptr<Snapshot>(test::make_order_snapshot(40000, round));
    auto expected = std::make_shared<std::vector<NodeId>>();
    for (NodeId id = 0; id < s->node_count(); ++id) expected->push_back(id);
    *expected = test::ReferenceOrder(*s, SortKey::path, false).sorted(*expected);

    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    std::thread([s, expected, done] {
      std::atomic<bool> all_equal{true};
      auto ask = [&] {
        if (s->sorted_nodes(true, true, true, SortKey::path, kAsc) != *expected) all_equal = false;
      };
      std::thread outside([&] {
        for (int i = 0; i < 4; ++i) ask();
      });
      // Pool threads that ask while another one builds; some run sorts of
      // their own, so pieces of the build's pool work move between threads.
      tbb::parallel_for(
          tbb::blocked_range<int>(0, 128, 1),
          [&](const tbb::blocked_range<int>& r) {
            if (r.begin() % 4 == 0) return ask();
            std::vector<NodeId> ids(s->node_count());
            for (NodeId id = 0; id < ids.size(); ++id)
              ids[id] = static_cast<NodeId>((uint64_t{id} * 7919) % ids.size());
            s->sort_ids(ids, SortKey::size, kAsc);
          },
          tbb::simple_partitioner());
      outside.join();
      done->set_value(all_equal);
    }).detach();
    // A deadlock leaves the worker blocked for good: fail instead of hanging.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "sorted_nodes deadlocked";
    EXPECT_TRUE(result.get());
  }
}

TEST(OrderLists, SortChildrenByNameSortsDirtyListsAndEmptiesTheSet) {
  Snapshot s("/data");
  NodeId x = folder(s, "x");
  // 25 children (the long-list kernel) and 3 (insertion), appended out of order.
  std::vector<NodeId> by_letter(25);
  for (int i = 0; i < 25; ++i) {
    int letter = (i * 7) % 25;
    by_letter[letter] = file(s, "x/" + std::string(1, static_cast<char>('a' + letter)), 1);
  }
  NodeId b = file(s, "B", 1), a = file(s, "a", 1);
  ASSERT_TRUE(s.has_unsorted_children());

  s.sort_children_by_name();
  EXPECT_FALSE(s.has_unsorted_children());
  EXPECT_EQ(std::vector<NodeId>(s.children(kRootId).begin(), s.children(kRootId).end()),
            (std::vector<NodeId>{a, b, x}));
  EXPECT_EQ(std::vector<NodeId>(s.children(x).begin(), s.children(x).end()), by_letter);
}

TEST(OrderLists, SortChildrenByNameMatchesTheLowercasedNameOrder) {
  // Names that agree in their first eight lowered bytes or end there (or
  // in their first 23, an upper-case letter after them),
  // differ only in case (equal keys: by id), or are not ASCII (their keys
  // are NFC and lowercase, not their bytes), in a short list (insertion)
  // and a long one (the long-list kernel).
  const std::vector<std::string> names{"abcdefgh",          "ABCDEFGH",   "abcdefghi",  "abcdefg",     "abcdefgH1",
                                       "ab",                "B",          "b",          "\xC3\x84rger",  "\xC3\xA4rger",
                                       "arger",             "\xC3\x89" "clair", "eclair", "zebra",       "Report_2024_b.pdf",
                                       "report_2024_A.pdf", "report_2024", "a",
                                       "Shared_beginning_of_24_Z", "shared_beginning_of_24_a1"};
  Snapshot s("/data");
  NodeId few = folder(s, "few"), many = folder(s, "many");
  for (size_t i = 0; i < names.size(); ++i) {
    file(s, "few/" + names[names.size() - 1 - i], 1);
    file(s, "many/" + names[names.size() - 1 - i], 1);
    file(s, "many/Invoice_2016_" + std::to_string(9 - i % 10) + std::string(i / 10 + 1, 'x') + ".pdf", 1);
  }
  ASSERT_LE(s.children(few).size(), 20u);
  ASSERT_GT(s.children(many).size(), 20u);
  s.sort_children_by_name();
  for (NodeId f : {few, many}) expect_in_name_order(s, f);
  // The non-ASCII names by their keys' bytes: "\xC3\x84rger" and "\xC3\xA4rger" have
  // the same key and sit side by side after "zebra" and before "\xC3\xA9clair".
  auto position = [&](const std::string& name) {
    for (size_t i = 0; i < s.children(few).size(); ++i)
      if (s.node_name_bytes(s.children(few)[i]) == name) return i;
    return SIZE_MAX;
  };
  const size_t upper = position("\xC3\x84rger"), lower_a = position("\xC3\xA4rger");
  EXPECT_LT(position("zebra"), std::min(upper, lower_a));
  EXPECT_EQ(std::max(upper, lower_a) - std::min(upper, lower_a), 1u);
  EXPECT_LT(std::max(upper, lower_a), position("\xC3\x89" "clair"));
}

TEST(OrderLists, SortChildrenByNameOrdersNamesThatShareTheirFirstEightBytes) {
  // Past the first eight bytes: names told apart within the next eight (by
  // case-blind bytes, or by length), only beyond sixteen, not at all but
  // for case (by id), and ASCII names beside a name that is not ASCII with
  // the same beginning; each set in a short list and in a long one.
  const std::vector<std::vector<std::string>> sets{
      {"abcdefghijklmnop", "ABCDEFGHIJKLMNOPq", "abcdefghijklmnoP", "abcdefghijklmnopr", "abcdefghIJ", "abcdefghz",
       "abcdefgh", "abcdefghi"},
      {"package-name_1.0-2", "package-name_1.0-10", "Package-Name_1.0-1", "package-name_1.0", "package-name_1.0-1a"},
      {"abcdefgh\xC3\xA9", "abcdefghz", "ABCDEFGHE", "abcdefghe", "abcdefgh\xC3\x89t\xC3\xA9", "abcdefgh"}};
  for (const std::vector<std::string>& names : sets) {
    SCOPED_TRACE(names.front());
    Snapshot s("/data");
    NodeId few = folder(s, "few"), many = folder(s, "many");
    for (size_t i = names.size(); i-- > 0;) {
      file(s, "few/" + names[i], 1);
      file(s, "many/" + names[i], 1);
    }
    for (size_t i = 0; i < 40; ++i) file(s, fmt::format("many/{}{:02}", names[i % names.size()], 39 - i), 1);
    s.sort_children_by_name();
    for (NodeId f : {few, many}) expect_in_name_order(s, f);
  }
}

// Every list of `s` is in name order and holds the ids it held before.
void expect_every_list_sorted(const Snapshot& s, const ChildMap& before) {
  auto lower = s.lowercased_pool();
  auto less = [&](NodeId a, NodeId b) { return name_order_less(s.nodes(), *lower, a, b); };
  ASSERT_EQ(s.children_map().size(), before.size());
  for (const auto& [folder, list] : s.children_map()) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), less)) << s.node_name_bytes(folder);
    std::vector<NodeId> ids = list.to_vector(), old = before.at(folder).to_vector();
    std::sort(ids.begin(), ids.end());
    std::sort(old.begin(), old.end());
    EXPECT_EQ(ids, old) << s.node_name_bytes(folder);
  }
}

TEST(OrderLists, SortChildrenByNameSortsShortListsBesideLongOnes) {
  // Most lists are short, and several are put in order together; a key
  // taken from a neighbouring list, or ids written back to the wrong list,
  // leave a list out of name order or holding other ids. Names that are not
  // ASCII sort by their keys, which differ from their bytes.
  const std::vector<std::string> bases{"\xC3\x84rger", "arger", "zebra", "\xC3\x89" "clair", "eclair", "B", "b",
                                       "shared_beginning_of_names", "Shared_Beginning", "ab"};
  struct Case {
    const char* what;
    std::vector<size_t> lengths;  // children of each folder, in the order the folders are made
  } cases[] = {
      {"short lists only", {}},
      {"a list longer than many short ones together", {3, 4, 1500, 2, 5, 21, 2}},
      {"single children between lists", {1, 2, 1, 3, 1, 40, 1, 2}},
  };
  for (size_t length = 2; length < 40; ++length) cases[0].lengths.insert(cases[0].lengths.end(), 3, length);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Snapshot s("/data");
    for (size_t f = 0; f < c.lengths.size(); ++f) {
      const std::string dir = fmt::format("d{:03}", f);
      folder(s, dir);
      for (size_t i = c.lengths[f]; i-- > 0;)
        file(s, fmt::format("{}/{}{}", dir, bases[(i + f) % bases.size()], i), 1);
    }
    const ChildMap before = s.children_map();
    s.sort_children_by_name();
    expect_every_list_sorted(s, before);
  }
}

TEST(OrderLists, SortChildrenByNameSortsListsInterleavedAcrossTheNodeTable) {
  // Tens of thousands of nodes: folders whose children alternate in id
  // order (as an archive's members may), lists that run across thousands
  // of ids, a folder added after thousands of nodes, and the root's list;
  // each list appended in reverse name order.
  Snapshot s("/data");
  auto text = [](size_t i) { return fmt::format("n{:06}", 999999 - i); };
  std::vector<NodeId> folders;
  for (size_t f = 0; f < 3; ++f) folders.push_back(s.add_folder_node(test::name(s, "d" + text(f)), kRootId, 0));
  size_t next = 0;
  auto add_file = [&](NodeId parent) {
    s.add_file_node(test::name(s, text(next++)), parent, 1, 0, 0, false, 1, std::nullopt);
  };
  for (size_t round = 0; round < 4000; ++round)
    for (NodeId f : folders) add_file(f);
  const NodeId late = s.add_folder_node(test::name(s, "late"), kRootId, 0);
  for (size_t round = 0; round < 5000; ++round) {
    add_file(late);
    add_file(folders[round % 2]);
  }
  for (size_t i = 0; i < 3; ++i) add_file(kRootId);
  ASSERT_GT(late, 12000u);
  const ChildMap before = s.children_map();

  s.sort_children_by_name();
  expect_every_list_sorted(s, before);
  EXPECT_FALSE(s.has_unsorted_children());
}

TEST(OrderLists, SortChildrenByNameSortsEveryListOnEitherSideOfThePoolSize) {
  // Up to Snapshot::kPoolPassNodes nodes the lists are sorted on the
  // calling thread, beyond it on the task pool; either way every list ends
  // in name order, at the first sort (every list) and at a later one (the
  // lists changed since, more than a few of them). Each folder's children
  // are appended in reverse name order, interleaved across the folders.
  for (size_t nodes : {Snapshot::kPoolPassNodes - 1000, Snapshot::kPoolPassNodes + 1000}) {
    SCOPED_TRACE(testing::Message() << nodes << " nodes");
    Snapshot s("/data");
    std::vector<NodeId> folders;
    for (size_t f = 0; f < 100; ++f)
      folders.push_back(s.add_folder_node(test::name(s, fmt::format("d{:03}", f)), kRootId, 0));
    size_t next = 0;
    auto add_file = [&](NodeId parent) {
      s.add_file_node(test::name(s, fmt::format("n{:07}", 9999999 - next++)), parent, 1, 0, 0, false, 1, std::nullopt);
    };
    while (s.node_count() < nodes - folders.size()) add_file(folders[next % folders.size()]);
    s.sort_children_by_name();
    const ChildMap first = s.children_map();
    expect_every_list_sorted(s, first);

    for (NodeId f : folders) add_file(f);
    ASSERT_EQ(s.node_count(), nodes);
    const ChildMap before = s.children_map();
    s.sort_children_by_name();
    expect_every_list_sorted(s, before);
    EXPECT_FALSE(s.has_unsorted_children());
  }
}

TEST(OrderLists, SortChildrenByNameWithNoDirtyListSortsEveryList) {
  // A snapshot assembled from parts starts with no dirty list; its nodes
  // may carry the child-kind flags or not, each on its own.
  constexpr uint32_t kBoth = flag::HAS_FOLDER_CHILD | flag::HAS_FILE_CHILD;
  const std::pair<uint32_t, uint32_t> kinds[] = {{0, 0}, {kBoth, 0}, {0, flag::HAS_FILE_CHILD}, {kBoth, flag::HAS_FILE_CHILD}};
  for (auto [root_kinds, folder_kinds] : kinds) {
    SCOPED_TRACE(testing::Message() << "root " << root_kinds << ", folder " << folder_kinds);
    SnapshotParts parts;
    parts.root_path = "/data";
    NameId root = *parts.names.intern("/data");
    NameId c = *parts.names.intern("c"), b = *parts.names.intern("B"), a = *parts.names.intern("a");
    parts.nodes.push_back(NodeRecord{0, 0, 0, flag::FOLDER | root_kinds, root, 0});
    parts.nodes.push_back(NodeRecord{0, 0, 0, flag::FOLDER | folder_kinds, c, 0});
    parts.nodes.push_back(NodeRecord{0, 0, 0, 0, b, 1});
    parts.nodes.push_back(NodeRecord{0, 0, 1, 0, a, 1});
    parts.nodes.push_back(NodeRecord{0, 0, 1, 0, c, 1});
    parts.nodes.push_back(NodeRecord{0, 0, 1, 0, b, 1});
    parts.children[0] = {1, 2};
    parts.children[1] = {5, 4, 3};
    Snapshot s(std::move(parts));
    ASSERT_FALSE(s.has_unsorted_children());

    s.sort_children_by_name();
    EXPECT_EQ(std::vector<NodeId>(s.children(0).begin(), s.children(0).end()), (std::vector<NodeId>{2, 1}));
    EXPECT_EQ(std::vector<NodeId>(s.children(1).begin(), s.children(1).end()), (std::vector<NodeId>{3, 5, 4}));
  }
}

// Which lists count as out of name order: in a snapshot made from a root
// path all of them until the first sort, without any being marked; after
// that, and in a snapshot assembled from parts, only the lists changed.
TEST(OrderLists, UnsortedListsAreEveryListUntilTheFirstSortThenTheChangedOnes) {
  Snapshot s("/data");
  ASSERT_FALSE(s.has_unsorted_children());  // no list yet
  const NodeId x = folder(s, "x");
  file(s, "x/b", 1);
  file(s, "x/a", 1);
  EXPECT_TRUE(s.has_unsorted_children());
  EXPECT_TRUE(s.children_unsorted(kRootId));
  EXPECT_TRUE(s.children_unsorted(x));
  EXPECT_TRUE(s.dirty_children().empty());

  s.sort_children_by_name();
  EXPECT_FALSE(s.has_unsorted_children());
  EXPECT_FALSE(s.children_unsorted(x));
  const NodeId y = folder(s, "y");
  EXPECT_TRUE(s.children_unsorted(kRootId));
  EXPECT_FALSE(s.children_unsorted(x));
  EXPECT_FALSE(s.children_unsorted(y));

  SnapshotParts parts;
  parts.root_path = "/data";
  NameId root = *parts.names.intern("/data");
  NameId d = *parts.names.intern("d");
  parts.nodes.push_back(NodeRecord{0, 0, 0, flag::FOLDER, root, 0});
  parts.nodes.push_back(NodeRecord{0, 0, 0, flag::FOLDER, d, 0});
  parts.children[0] = {1};
  Snapshot loaded(std::move(parts));
  file(loaded, "d/f", 1);
  EXPECT_TRUE(loaded.children_unsorted(1));
  EXPECT_FALSE(loaded.children_unsorted(kRootId));
}

}  // namespace
}  // namespace qv
