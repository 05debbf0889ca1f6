// Duplicates by name and size: which nodes take part, the name order
// across sources and the order of groups and members.
#include <gtest/gtest.h>

#include "duplicate_fixture.hpp"
#include <algorithm>
#include <atomic>
#include <random>
#include <set>

#include "../src/analysis/name_duplicate_search.hpp"
#include "fssnap/analysis/name_pair.hpp"

namespace qv {
namespace {

using testing::add_path;
using testing::describe;
using testing::find_in;
using testing::FinderOptions;
using Lines = std::vector<std::string>;
using Sources = std::vector<std::pair<uint16_t, SnapshotHandle>>;

Lines list_order(const Sources& sources, const FinderOptions& o = {}) {
  DuplicateResult r = find_in(sources, o);
  if (!r) return {"no result"};
  return describe(*r, sources, true);
}

TEST(DuplicatesByName, RunsOfEqualSizeWithinOneName) {
  auto s = std::make_unique<Snapshot>("/r");
  const uint64_t sizes[] = {20, 10, 30, 20, 10, 20};
  for (size_t i = 0; i < std::size(sizes); ++i) add_path(*s, "d" + std::to_string(i) + "/f.txt", sizes[i]);
  add_path(*s, "d0/g.txt", 10);
  SnapshotHandle h(std::move(s));
  Sources sources{{0, h}};
  // Size 10 before size 20; the single size-30 file forms no group.
  EXPECT_EQ(list_order(sources), (Lines{"group\tf.txt\t10", "0:d1/f.txt", "0:d4/f.txt", "group\tf.txt\t40",
                                        "0:d0/f.txt", "0:d3/f.txt", "0:d5/f.txt"}));
  DuplicateResult r = find_in(sources);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->groups.total_wasted, 50u);
  EXPECT_EQ((*r->groups.groups)[1].size, 20u);
  EXPECT_EQ(r->groups.groups->at(1).key, DuplicateGroupKey{});
}

TEST(DuplicatesByName, NamesCompareByExactBytes) {
  auto s = std::make_unique<Snapshot>("/r");
  for (const char* p : {"x/Readme.md", "y/readme.md", "x/a", "y/a", "x/ab", "y/ab", "x/b", "y/b"}) add_path(*s, p, 5);
  SnapshotHandle h(std::move(s));
  // Case differs: no run; "a" before "ab"; upper case before lower case.
  EXPECT_EQ(list_order({{0, h}}),
            (Lines{"group\ta\t5", "0:x/a", "0:y/a", "group\tab\t5", "0:x/ab", "0:y/ab", "group\tb\t5", "0:x/b", "0:y/b"}));
}

TEST(DuplicatesByName, WhichNodesTakePart) {
  auto s = std::make_unique<Snapshot>("/r");
  // Folders of equal name and size form a group like files do.
  add_path(*s, "p/lib", 0, 0, true);
  add_path(*s, "q/lib", 0, 0, true);
  add_path(*s, "p/h", 3);
  add_path(*s, "q/h", 3, flag::HIDDEN_NAME);
  add_path(*s, "p/x", 3);
  add_path(*s, "q/x", 3, flag::INHERITED_EXCLUDED);
  add_path(*s, "p/gone", 3);
  const NodeId gone = add_path(*s, "q/gone", 3);
  add_path(*s, "p/c", 3);
  const NodeId collapsed = add_path(*s, "c", 0, 0, true);
  const NodeId inside = add_path(*s, "c/c", 3);
  s->remove_node(gone);
  s->set_flags(collapsed, s->flags(collapsed) | flag::COLLAPSE);
  s->set_flags(inside, s->flags(inside) | flag::INSIDE_COLLAPSED);
  SnapshotHandle h(std::move(s));
  Sources sources{{0, h}};

  EXPECT_EQ(list_order(sources), (Lines{"group\tc\t3", "0:c/c", "0:p/c", "group\th\t3", "0:p/h", "0:q/h",
                                        "group\tlib\t0", "0:p/lib", "0:q/lib"}))
      << "removed and excluded nodes never take part";
  FinderOptions hide;
  hide.show_hidden = false;
  hide.include_collapsed = false;
  EXPECT_EQ(list_order(sources, hide), (Lines{"group\tlib\t0", "0:p/lib", "0:q/lib"}));
}

TEST(DuplicatesByName, CollapsedAncestorsFoundWhileMarksAreStale) {
  auto s = std::make_unique<Snapshot>("/r");
  const NodeId outer = add_path(*s, "o", 0, 0, true);
  const NodeId deep = add_path(*s, "o/i/f", 4);
  add_path(*s, "f", 4);
  add_path(*s, "o2/f", 4);
  // A behaviour pass set the collapse bit without marking the nodes below.
  s->set_behavior_flags_applied();
  s->set_flags(outer, s->flags(outer) | flag::COLLAPSE);
  ASSERT_TRUE(s->collapse_marks_stale());
  ASSERT_FALSE(s->flags(deep) & flag::INSIDE_COLLAPSED);
  SnapshotHandle h(std::move(s));
  FinderOptions o;
  o.include_collapsed = false;
  EXPECT_EQ(list_order({{0, h}}, o), (Lines{"group\tf\t4", "0:f", "0:o2/f"}));
}

TEST(DuplicatesByName, MembersOrderedByPathAcrossSources) {
  auto a = std::make_unique<Snapshot>("/a");
  auto b = std::make_unique<Snapshot>("/b");
  // Different name ids for one name in the two pools.
  add_path(*b, "first", 1);
  for (const char* p : {"z/n", "Z/n", "z /n", "same/n"}) add_path(*a, p, 7);
  add_path(*b, "same/n", 7);
  add_path(*b, "m\xff/n", 7);
  SnapshotHandle ha(std::move(a)), hb(std::move(b));
  Sources sources{{4, ha}, {2, hb}};
  // Bytes, not components: "Z" < "m" < "same" < "z " < "z/"; the invalid
  // byte reads as U+FFFD, after all ASCII. Equal paths keep slot order.
  EXPECT_EQ(list_order(sources), (Lines{"group\tn\t35", "4:Z/n", "2:m\xff/n", "2:same/n", "4:same/n", "4:z /n",
                                        "4:z/n",
                                        "group\tsame\t4096", "2:same", "4:same"}));
  FinderOptions desc;
  desc.direction = SortDirection::descending;
  EXPECT_EQ(list_order(sources, desc), (Lines{"group\tn\t35", "4:z/n", "4:z /n", "2:same/n", "4:same/n",
                                              "2:m\xff/n", "4:Z/n", "group\tsame\t4096", "2:same", "4:same"}));
}

TEST(NamePairs, ListedPerSourceAndSortedByBytes) {
  Snapshot a("/a"), b("/b");
  add_path(a, "b", 1);
  add_path(a, "ab", 1);
  const NodeId gone = add_path(a, "a", 1);
  a.remove_node(gone);
  add_path(b, "zz", 1);
  add_path(b, "a", 1);
  (void)b.names().intern("unused");
  auto ia = a.name_nodes(), ib = b.name_nodes();
  const NameSource sources[] = {{&a, &**ia}, {&b, &**ib}};
  std::vector<NamePair> pairs = pair_names_by_source(sources);
  // Every name borne by a node, removed ones too; the root's name counts.
  ASSERT_EQ(pairs.size(), 7u);
  for (size_t i = 1; i < pairs.size(); ++i)
    EXPECT_TRUE(pairs[i - 1].source_position < pairs[i].source_position ||
                (pairs[i - 1].source_position == pairs[i].source_position && pairs[i - 1].name < pairs[i].name));
  sort_name_pairs(pairs, sources);
  std::vector<std::string> names;
  for (NamePair p : pairs) names.emplace_back(pair_name(sources, p));
  EXPECT_EQ(names, (std::vector<std::string>{"/a", "/b", "a", "a", "ab", "b", "zz"}));
}

TEST(NamePairs, OnlyNamesThatCanMeetAreKeptForSorting) {
  Snapshot a("/a"), b("/b");
  add_path(a, "x/twice", 1);
  add_path(a, "y/twice", 1);
  add_path(a, "shared", 1);
  add_path(b, "shared", 1);
  // One spelling under two ids of one pool, as loaded snapshot files can hold.
  for (int i = 0; i < 2; ++i) a.add_file_node(*a.names().append("again"), kRootId, 1, 0, 0, false, 1, std::nullopt);
  for (int i = 0; i < 10000; ++i) add_path(b, "solo" + std::to_string(i), 1);
  auto ia = a.name_nodes(), ib = b.name_nodes();
  const NameSource sources[] = {{&a, &**ia}, {&b, &**ib}};
  std::vector<NamePair> pairs = pair_names_by_source(sources);
  drop_unshared_name_pairs(pairs, sources);
  std::multiset<std::string> kept;
  size_t solos = 0;
  for (NamePair p : pairs) {
    const std::string name(pair_name(sources, p));
    if (name.starts_with("solo")) ++solos;
    else kept.insert(name);
  }
  for (const char* name : {"twice", "shared", "again"}) EXPECT_EQ(kept.count(name), name == std::string("twice") ? 1u : 2u) << name;
  // Names borne once are dropped but for the few that share a hash bucket.
  EXPECT_LT(solos, 2000u);
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(), [](NamePair x, NamePair y) {
    return std::pair(x.source_position, x.name) < std::pair(y.source_position, y.name);
  })) << "the kept pairs keep their order";
}

TEST(NamePairs, ManyPairsSortAsOneWhole) {
  // Enough pairs for several sorted runs and merge rounds, names shared
  // across sources and runs, some a prefix of another.
  Snapshot a("/a"), b("/b");
  std::mt19937 random(7);
  for (int i = 0; i < 320000; ++i) {
    const std::string name = std::to_string(random() % 1000000);
    add_path(i % 3 ? a : b, name + (i % 5 ? "" : "x"), 1);
  }
  auto ia = a.name_nodes(), ib = b.name_nodes();
  const NameSource sources[] = {{&a, &**ia}, {&b, &**ib}};
  std::vector<NamePair> pairs = pair_names_by_source(sources);
  ASSERT_GT(pairs.size(), 4u << 16) << "more than four runs, so more than two merge rounds";
  std::vector<std::string> expected;
  for (NamePair p : pairs) expected.emplace_back(pair_name(sources, p));
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(sort_name_pairs(pairs, sources));
  std::vector<std::string> names;
  for (NamePair p : pairs) names.emplace_back(pair_name(sources, p));
  EXPECT_EQ(names, expected);
}

TEST(NamePairs, ACancelledPairingOrSortStopsAndTheSearchAnswersNone) {
  auto s = std::make_unique<Snapshot>("/r");
  for (int i = 0; i < 100000; ++i) add_path(*s, "d" + std::to_string(i % 50) + "/f" + std::to_string(i), 1);
  SnapshotHandle h(std::move(s));
  auto guard = h.read();
  const Snapshot& snapshot = **guard;
  auto index = snapshot.name_nodes();
  const NameSource sources[] = {{&snapshot, &**index}};
  const std::atomic<bool> set{true};
  EXPECT_TRUE(pair_names_by_source(sources, &set).empty()) << "pairing stops at once";
  std::vector<NamePair> pairs = pair_names_by_source(sources);
  ASSERT_GT(pairs.size(), 100000u);
  const std::vector<NamePair> listed = pairs;
  drop_unshared_name_pairs(pairs, sources, &set);
  EXPECT_EQ(pairs.size(), listed.size()) << "a stopped filter leaves the pairs as they were";
  EXPECT_FALSE(sort_name_pairs(pairs, sources, &set));
  EXPECT_EQ(pairs.size(), snapshot.names().size()) << "no pair is lost by a stopped sort";
  // The index is built already, so the search reaches the pairing with the flag set.
  const SourceSnapshot source{0, &snapshot};
  EXPECT_FALSE(name_and_size_groups(std::span(&source, 1), true, true, SortDirection::ascending, &set));
}

}  // namespace
}  // namespace qv
