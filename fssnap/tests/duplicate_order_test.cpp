// The finder's small pieces: display order, totals, request key equality,
// path identities, distinct files and content key texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fssnap/analysis/content_group.hpp"
#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fssnap/analysis/duplicate_request.hpp"
#include "duplicate_fixture.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {
namespace {

// Only `wasted` is set; everything else keeps its default, so groups of equal waste can be told
// apart by their position in the list alone.
std::vector<DuplicateGroup> groups_wasting(std::initializer_list<uint64_t> wasted) {
  std::vector<DuplicateGroup> out;
  for (uint64_t w : wasted) {
    out.emplace_back();
    out.back().wasted = w;
  }
  return out;
}

// The result is a list of indexes into `groups`, which stays in its own order. Ties go by the
// lower index in both directions, so descending is not ascending read backwards: waste {100, 50,
// 100} gives {0, 2, 1} descending and {1, 0, 2} ascending.
TEST(DuplicateDisplayOrder, ByWastedThenListPosition) {
  struct Case {
    std::initializer_list<uint64_t> wasted;
    SortDirection direction;
    std::vector<size_t> order;
  };
  // UINT64_MAX must sort as the largest value; a comparison through a signed difference would put
  // it before 0.
  const Case cases[] = {
      {{100, 50, 100}, SortDirection::descending, {0, 2, 1}},
      {{100, 50, 100}, SortDirection::ascending, {1, 0, 2}},
      {{7, 7, 7, 7}, SortDirection::descending, {0, 1, 2, 3}},
      {{0, UINT64_MAX, 1}, SortDirection::ascending, {0, 2, 1}},
      {{5}, SortDirection::descending, {0}},
      {{}, SortDirection::ascending, {}},
  };
  for (const Case& c : cases) {
    std::vector<DuplicateGroup> groups = groups_wasting(c.wasted);
    EXPECT_EQ(collect_duplicate_groups(groups, c.direction), c.order);
  }
}

// Empty input still yields two lists that can be dereferenced, so a reader needs no null check.
// With waste 100 and 50 the total is 150, and the display order handed in comes out unchanged.
TEST(DuplicateDisplayOrder, SumTakesBothListsOver) {
  DuplicateGroups none = sum_duplicate_groups({}, {});
  EXPECT_EQ(none.total_wasted, 0u);
  EXPECT_TRUE(none.groups->empty());
  EXPECT_TRUE(none.display_order->empty());
  DuplicateGroups two = sum_duplicate_groups(groups_wasting({100, 50}), {0, 1});
  EXPECT_EQ(two.total_wasted, 150u);
  EXPECT_EQ(*two.display_order, (std::vector<size_t>{0, 1}));
}

// The expected order is built the slow way, by writing out each member's whole path and sorting
// the texts, and is then compared with what sort_group_members makes of the same groups.
TEST(DuplicateMemberOrder, PathsOfAManyFolderTreeInBothDirections) {
  // More folders than the path builder remembers, nested up to 12 deep,
  // names with spaces, capitals and an invalid byte; members drawn from
  // everywhere, in groups of 1 to 9.
  std::mt19937 rng(5);
  auto s = std::make_unique<Snapshot>("/r");
  std::vector<NodeId> folders{kRootId}, files;
  const char* parts[] = {"a", "A", "a b", "ab", "b", "\xff", "z"};
  // Parts and numbers give at most 7 * 50 = 350 names for 30000 nodes, so siblings can share a
  // name and different nodes can have equal paths. Such ties are what make the stable order below
  // matter.
  for (int i = 0; i < 30000; ++i) {
    const NodeId parent = folders[rng() % folders.size()];
    const std::string name = std::string(parts[rng() % std::size(parts)]) + std::to_string(rng() % 50);
    const NameId id = *s->names().intern(name);
    // A third of the draws ask for a folder, but a parent whose path has reached 60 bytes gets a
    // file instead, which bounds the nesting. The assertion after the loop makes sure that enough
    // folders came out of it.
    if (rng() % 3 == 0 && member_path_text(*s, parent).size() < 60)
      folders.push_back(s->add_folder_node(id, parent, 0));
    else
      files.push_back(s->add_file_node(id, parent, 1, 0, 0, false, 1, std::nullopt));
  }
  ASSERT_GT(folders.size(), 5000u);
  std::vector<DuplicateGroup> groups;
  for (size_t i = 0; i < files.size();) {
    auto members = std::make_shared<std::vector<NodeKey>>();
    // Members are drawn with replacement, so one node can stand in a group twice. `i` counts the
    // members handed out and does not pick the file. The 3 in each key must match the source
    // number in `sources` below.
    for (size_t n = 1 + rng() % 9; n > 0 && i < files.size(); --n) members->push_back({files[rng() % files.size()], 3});
    i += members->size();
    groups.emplace_back();
    groups.back().members = std::move(members);
  }
  SnapshotHandle h(std::move(s));
  // `sources` holds a plain pointer into the snapshot, so the guard has to live as long as the
  // sorting and the path lookups do.
  auto guard = h.read();
  const SourceSnapshot sources[] = {{3, &**guard}};
  for (SortDirection direction : {SortDirection::ascending, SortDirection::descending}) {
    // Copying the groups copies only the pointers to their member lists. The sort must therefore
    // replace a list instead of reordering it, or the second direction would start from members
    // already sorted by the first.
    std::vector<DuplicateGroup> sorted = groups;
    sort_group_members(sources, direction, sorted);
    for (size_t g = 0; g < groups.size(); ++g) {
      std::vector<MemberPathRecord> expected;
      for (const NodeKey& m : *groups[g].members) expected.push_back({m, member_path_text(**guard, m.node)});
      // Descending swaps the operands of the comparison instead of reversing the sorted list, so
      // members with equal paths keep their original order in both directions.
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return direction == SortDirection::ascending ? a.path < b.path : b.path < a.path;
      });
      std::vector<NodeKey> want;
      for (const auto& r : expected) want.push_back(r.node);
      ASSERT_EQ(*sorted[g].members, want) << g;
      EXPECT_NE(sorted[g].members, groups[g].members) << "a new list; the shared one stays as it was";
    }
  }
  // The copies made in the loop are gone by now, which leaves `groups` as the only owner of its
  // lists.
  const std::vector<NodeKey>* own = groups[0].members.get();
  sort_group_members(sources, SortDirection::ascending, groups);
  EXPECT_EQ(groups[0].members.get(), own) << "a list held by nobody else is sorted in place";
  // Member paths are relative to the scanned root, so the root's own path is empty.
  EXPECT_EQ(member_path_text(**guard, kRootId), "");
}

// The 150000 files give 50000 groups and so 150000 members to put in order.
TEST(DuplicateMemberOrder, ManyMembersAndTheCancelFlag) {
  // More members than one piece of the node-order sort holds, so its runs
  // are merged; groups of three files from anywhere.
  std::mt19937 rng(9);
  auto s = std::make_unique<Snapshot>("/r");
  std::vector<NodeId> folders{kRootId}, files;
  for (int i = 0; i < 300; ++i)
    folders.push_back(s->add_folder_node(*s->names().intern("d" + std::to_string(rng() % 1000)),
                                         folders[rng() % folders.size()], 0));
  for (int i = 0; i < 150000; ++i)
    files.push_back(s->add_file_node(*s->names().intern("f" + std::to_string(rng() % 100000)),
                                     folders[rng() % folders.size()], 1, 0, 0, false, 1, std::nullopt));
  std::vector<DuplicateGroup> groups(files.size() / 3);
  for (size_t g = 0; g < groups.size(); ++g)
    groups[g].members = std::make_shared<std::vector<NodeKey>>(std::vector<NodeKey>{
        {files[rng() % files.size()], 0}, {files[rng() % files.size()], 0}, {files[rng() % files.size()], 0}});
  SnapshotHandle h(std::move(s));
  auto guard = h.read();
  const SourceSnapshot sources[] = {{0, &**guard}};

  std::vector<DuplicateGroup> cancelled = groups;
  const std::atomic<bool> set{true};
  EXPECT_FALSE(sort_group_members(sources, SortDirection::ascending, cancelled, &set));
  // This compares the pointers, not the contents: each group must still hold the very list it
  // shares with `groups`.
  for (size_t g = 0; g < groups.size(); ++g)
    ASSERT_EQ(cancelled[g].members, groups[g].members) << "a search cancelled before the order touches no list";

  // A flag that is present but not set must let the sort run to its end, just as passing no flag
  // does.
  const std::atomic<bool> clear{false};
  std::vector<DuplicateGroup> sorted = groups;
  ASSERT_TRUE(sort_group_members(sources, SortDirection::descending, sorted, &clear));
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<MemberPathRecord> expected;
    for (const NodeKey& m : *groups[g].members) expected.push_back({m, member_path_text(**guard, m.node)});
    // The expected order comes from the sort of full path records here, so this test checks that
    // the two sorts agree; the test above checks against a plain std::stable_sort.
    sort_member_path_records(expected, SortDirection::descending);
    std::vector<NodeKey> want;
    for (const auto& r : expected) want.push_back(r.node);
    ASSERT_EQ(*sorted[g].members, want) << g;
  }
}

// Each case changes one field of a fresh copy of `base`, so a failure names the field that
// equality misses or wrongly counts. A field added to the key needs a case here.
TEST(DuplicateRequestKey, EqualityIgnoresOnlyViewValues) {
  DuplicateRequestKey base;
  base.view_text = "v";
  base.stamps = {{1, 2, 0, 5}, {3, 4, 1, 6}};
  base.content_scope = std::make_shared<const ContentDuplicateScope>(testing::scope_of({{0, 9, {1}}}));
  struct Case {
    const char* what;
    void (*change)(DuplicateRequestKey&);
    bool equal;
  };
  const Case cases[] = {
      {"content counter", [](DuplicateRequestKey& k) { k.stamps[1].content_observations = 99; }, false},
      {"view values", [](DuplicateRequestKey& k) { k.view_values = {1, 2}; }, true},
      {"equal scope in another map",
       [](DuplicateRequestKey& k) {
         // The values are those of `base` but the allocation is another one, so the keys are equal
         // only if the scopes are compared by content and not by pointer.
         k.content_scope = std::make_shared<const ContentDuplicateScope>(testing::scope_of({{0, 9, {1}}}));
       },
       true},
      {"scope epoch", [](DuplicateRequestKey& k) {
         k.content_scope = std::make_shared<const ContentDuplicateScope>(testing::scope_of({{0, 8, {1}}}));
       }, false},
      {"no scope", [](DuplicateRequestKey& k) { k.content_scope = nullptr; }, false},
      {"revision", [](DuplicateRequestKey& k) { k.stamps[1].revision = 5; }, false},
      {"epoch", [](DuplicateRequestKey& k) { k.stamps[0].epoch = 0; }, false},
      {"source", [](DuplicateRequestKey& k) { k.stamps[0].source = 7; }, false},
      {"stamp count", [](DuplicateRequestKey& k) { k.stamps.pop_back(); }, false},
      {"view text", [](DuplicateRequestKey& k) { k.view_text = "w"; }, false},
      {"node count", [](DuplicateRequestKey& k) { k.node_count = 1; }, false},
      {"view revision", [](DuplicateRequestKey& k) { k.view_revision = 1; }, false},
      {"source count", [](DuplicateRequestKey& k) { k.source_count = 1; }, false},
      {"strategy", [](DuplicateRequestKey& k) { k.strategy = 1; }, false},
      {"show hidden", [](DuplicateRequestKey& k) { k.show_hidden = 1; }, false},
      {"include collapsed", [](DuplicateRequestKey& k) { k.include_collapsed = 1; }, false},
      {"direction", [](DuplicateRequestKey& k) { k.direction = 1; }, false},
      {"sort column", [](DuplicateRequestKey& k) { k.sort_column = 3; }, false},
  };
  for (const Case& c : cases) {
    // The copy shares its scope with `base`. The cases stay independent because they replace the
    // pointer and leave the scope behind it alone.
    DuplicateRequestKey changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, c.equal) << c.what;
  }
}

TEST(FileIdentity, PathsCompareByComponents) {
  // Repeated and trailing slashes and inner "." parts drop out, while a leading "." of a relative
  // path stays: "./a" is kept but "/./a" becomes "/a". ".." is kept too, since "a/../b" need not
  // be "b" when a is a symbolic link.
  const std::pair<const char*, const char*> cases[] = {
      {"/a//b/", "/a/b"}, {"/a/./b", "/a/b"}, {"a/b/.", "a/b"}, {"./a", "./a"},
      {"/./a", "/a"},     {"a/../b", "a/../b"}, {"//", "/"},   {"", ""},
      {"/", "/"},         {".", "."},           {"./.", "."},  {"a/.", "a"},
      {"/a/b", "/a/b"},   {"a//", "a"},         {"/a/.b", "/a/.b"},
  };
  for (const auto& [path, components] : cases) {
    EXPECT_EQ(path_components(path), components) << path;
    // A path handed over whole names the same file as one read in place.
    EXPECT_EQ(FileIdentity::of_owned_path(std::string(path), 3), FileIdentity::of_path(components, 3)) << path;
  }
  EXPECT_EQ(FileIdentity::of_path("/r//x", std::nullopt), FileIdentity::of_path("/r/x", std::nullopt));
  // The second argument is part of the identity, and 0 is a value of its own, distinct from having
  // none.
  EXPECT_NE(FileIdentity::of_path("/r/x", 1), FileIdentity::of_path("/r/x", 2));
  EXPECT_NE(FileIdentity::of_path("/r/x", 0), FileIdentity::of_path("/r/x", std::nullopt));
}

// The path identity is always set, the native one only when an inode is given. Two members without
// inodes can thus be joined by their paths alone.
DuplicateMember member(std::string path, std::optional<uint64_t> inode = std::nullopt) {
  DuplicateMember m{{}, FileIdentity::of_path(path, std::nullopt), std::nullopt, "n", path, {}};
  if (inode) {
    NativeSource source;
    source.file_id = NativeSource::file_id_of_inode(*inode);
    m.native_identity = FileIdentity::of_native(source);
  }
  return m;
}

// Sharing either identity joins two members, and joins carry over. In the last case /a and /b
// share inode 1, the second /a joins them by path, and /c joins that one by inode 2; with /d apart
// this makes 2 files.
TEST(DistinctFiles, PathsAndNativeIdentitiesJoinFiles) {
  struct Case {
    std::vector<DuplicateMember> members;
    size_t files;
  };
  const Case cases[] = {
      {{member("/a"), member("/b")}, 2},
      {{member("/a"), member("/a/")}, 1},
      {{member("/a", 1), member("/b", 1)}, 1},
      {{member("/a", 1), member("/b", 2), member("/c", 3)}, 3},
      // b and c meet only through a's path and b's identity.
      {{member("/a", 1), member("/b", 1), member("/a", 2), member("/c", 2), member("/d")}, 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(count_distinct_files(cases[i].members), cases[i].files) << i;
}

// Small groups are counted by comparing identities in turn, large ones
// through a table: both ways must join the same members.
TEST(DistinctFiles, LargeGroupsJoinFilesAsSmallOnesDo) {
  // `n` members at paths /p0../p<n-1>; member i has inode inode_of(i), or none when it returns 0.
  auto members = [](size_t n, auto inode_of) {
    std::vector<DuplicateMember> out;
    for (size_t i = 0; i < n; ++i) {
      // 0 stands for no inode, which is why the cases that number their files start from 1.
      const uint64_t inode = inode_of(i);
      out.push_back(inode ? member("/p" + std::to_string(i), inode) : member("/p" + std::to_string(i)));
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<DuplicateMember> members;
    size_t files;
  };
  // In the pairs case i / 2 + 1 runs from 1 to 10, hence 10 files. In the last case the 7 members
  // at 0, 3, ... 18 have no inode and count singly, while the other 13 share inodes 1 and 2: 7 + 2
  // = 9.
  const Case cases[] = {
      {"8 links of one file", members(8, [](size_t) { return 7; }), 1},
      {"9 links of one file", members(9, [](size_t) { return 7; }), 1},
      {"30 links of one file", members(30, [](size_t) { return 7; }), 1},
      {"16 plain files", members(16, [](size_t) { return 0; }), 16},
      {"17 plain files", members(17, [](size_t) { return 0; }), 17},
      {"8 files with inodes", members(8, [](size_t i) { return i + 1; }), 8},
      {"9 files with inodes", members(9, [](size_t i) { return i + 1; }), 9},
      {"20 members, links in pairs", members(20, [](size_t i) { return i / 2 + 1; }), 10},
      {"20 members, every third without an inode",
       members(20, [](size_t i) -> uint64_t { return i % 3 == 0 ? 0 : i % 2 + 1; }), 9},
  };
  for (const Case& c : cases) EXPECT_EQ(count_distinct_files(c.members), c.files) << c.what;
  // One path named twice in a large group is one file.
  std::vector<DuplicateMember> twice = members(20, [](size_t) { return 0; });
  // "/p3/" has the same components as "/p3", so 21 members make 20 files.
  twice.push_back(member("/p3/"));
  EXPECT_EQ(count_distinct_files(twice), 20u);
}

// The text starts with the first four digest bytes in hex, a zero byte written as "00"; the fifth
// byte, ff, does not show. Up to three names follow, and "+n" counts the rest.
TEST(ContentKeyText, DigestPrefixAndFirstThreeNames) {
  ContentDigest digest{0x1f, 0x00, 0xa2, 0x3c, 0xff};
  struct Case {
    std::set<std::string> names;
    const char* text;
  };
  // The set orders names by unsigned bytes, so "\xc3\xa9" comes after "x\xff" and is the one
  // counted as +1. The invalid byte of a name that is shown turns into U+FFFD.
  const Case cases[] = {
      {{"d.txt", "a.txt", "c.txt", "b.txt"}, "1f00a23c · a.txt, b.txt, c.txt +1"},
      {{"c", "b", "a"}, "1f00a23c · a, b, c"},
      {{"only"}, "1f00a23c · only"},
      {{"B", "a", "\xc3\xa9", "x\xff"}, "1f00a23c · B, a, x\xef\xbf\xbd +1"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_key_text(digest, c.names), c.text);
}

}  // namespace
}  // namespace qv
