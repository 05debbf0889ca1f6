/*
 * Runs whole searches over small hand-built snapshots and checks the matches, their order and the
 * totals. The fixture owns the snapshots through collection_ and keeps raw pointers beside them,
 * so a test can go on changing a tree after adding it; run() hands the collection to run_search
 * and turns the resulting keys back into texts. An absent outcome means that the search was
 * cancelled or its group filter could not be resolved, while an empty one is a real answer.
 * Further tests cover the order across snapshots, the index from names to nodes and the storage of
 * long answers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "fake_classification_index.hpp"
#include "fstree/search_query.hpp"
#include "fstree/snapshot_collection.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

// Sets the query alone and leaves the other switches at their defaults, which the tests below rely
// on: matching anywhere in the name, sorted by name upward, hidden nodes left out.
SearchRequest request(std::string_view typed) {
  SearchRequest r;
  r.query = search_query_text(typed);
  return r;
}

// Runs the search and returns the matches as "source:relative path" texts
// in result order.
struct Outcome {
  std::vector<std::string> paths;
  SearchResult result;
};

class SearchTest : public ::testing::Test {
 protected:
  // The handle in collection_ owns the snapshot, and the returned reference and the pointer in
  // raw_ live only as long as that entry. A snapshot pushed into the entries directly has no
  // pointer in raw_, so its matches cannot be turned into texts by run().
  Snapshot& add(std::string root, uint16_t source) {
    auto s = std::make_unique<Snapshot>(root);
    Snapshot* raw = s.get();
    collection_.entries.push_back({source, SnapshotHandle(std::move(s))});
    raw_[source] = raw;
    return *raw;
  }
  // The flag is set before the search starts and never changes during it, so a cancelled run stops
  // at the first checkpoint it reaches.
  std::optional<Outcome> run(const SearchRequest& r, bool cancel = false) {
    std::atomic<bool> flag{cancel};
    auto result = run_search(r, collection_.entries, flag);
    if (!result) return std::nullopt;
    Outcome out;
    for (const NodeKey& k : *result->matches)
      out.paths.push_back(std::to_string(k.source) + ":" + raw_[k.source]->relative_path(k.node));
    // Moved only now, because the loop above still reads the matches through result.
    out.result = std::move(*result);
    return out;
  }
  // Uses EXPECT and a fallback value because a fatal ASSERT is allowed only in functions that
  // return void.
  std::vector<std::string> paths(const SearchRequest& r) {
    auto o = run(r);
    EXPECT_TRUE(o);
    return o ? o->paths : std::vector<std::string>{};
  }

  SnapshotCollection collection_;
  std::map<uint16_t, Snapshot*> raw_;
};

using Paths = std::vector<std::string>;

// One tree holds a node for each reason to be left out: a hidden file, a detached file and, for
// the errors-only search, files without an error.
TEST_F(SearchTest, NameModeTotalsAndFilters) {
  Snapshot& s = add("/r", 0);
  NodeId dir = folder(s, "logs");
  file(s, "logs/log1.txt", 100);
  file(s, "logs/log2.txt", 5000);
  NodeId hidden = file(s, "logs/.log3", 7, 0, flag::HIDDEN_NAME);
  NodeId gone = file(s, "logs/log4.txt", 9);
  s.detach_node(gone);
  NodeId broken = file(s, "blog", 1);
  s.set_error(broken, "Permission denied");

  auto all = run(request("LOG"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->paths, (Paths{"0:blog", "0:logs/log1.txt", "0:logs/log2.txt", "0:logs"}));
  EXPECT_EQ(all->result.files, 3u);
  EXPECT_EQ(all->result.folders, 1u);
  // A matching folder adds the size of its own node. The hidden file's 7 bytes and the detached
  // file's 9 are not among the matches' sizes.
  EXPECT_EQ(all->result.size, s.node(dir).size + 100 + 5000 + 1);
  EXPECT_EQ(all->result.request, request("LOG"));

  SearchRequest r = request("log");
  r.show_hidden = true;
  r.include_folders = false;
  EXPECT_EQ(paths(r), (Paths{"0:logs/.log3", "0:blog", "0:logs/log1.txt", "0:logs/log2.txt"}));
  // The earlier switches stay set, so this asks for files with an error, hidden ones included;
  // only blog has one.
  r.errors_only = true;
  EXPECT_EQ(paths(r), (Paths{"0:blog"}));
  r = request("log");
  r.include_files = false;
  EXPECT_EQ(paths(r), (Paths{"0:logs"}));
  (void)hidden;
}

// Both ways of collecting nodes (following the name index for few matching
// names, scanning all nodes for many) give exactly the brute-force answer,
// over names that fill more than one chunk of the lowercased pool.
TEST_F(SearchTest, NameModeAgreesWithBruteForce) {
  Snapshot& s = add("/r", 0);
  std::mt19937 rng(7);
  const char* words[] = {"alpha", "beta", "gamma", "delta", "Alpha_Beta", "readme", "a", "b", ""};
  std::vector<NodeId> folders{kRootId};
  for (int i = 0; i < 90000; ++i) {
    NodeId parent = folders[rng() % folders.size()];
    // Four in five names end in their own index, which makes 72,000 different names. The rest end
    // in a number below 50 and so are shared by many nodes, which gives the name index chains to
    // follow.
    std::string name = std::string(words[rng() % std::size(words)]) + std::to_string(i % 5 ? i : rng() % 50);
    uint32_t flags = rng() % 10 == 0 ? flag::HIDDEN_NAME : 0;
    if (rng() % 5 == 0)
      folders.push_back(s.add_folder_node(*s.names().intern(name), parent, flags));
    else
      s.add_file_node(*s.names().intern(name), parent, rng() % 1000, 1, flags, false, 1, std::nullopt);
  }
  auto lower = s.lowercased_pool();
  ASSERT_GT(s.names().size(), size_t{LowercasedPool::kChunkSize});
  for (std::string typed : {"alpha", "a", "zzz", "beta 1", "alpha_beta4", "e*1", "readme 3", "69999", "7"}) {
    SearchRequest r = request(typed);
    r.sort_key = SortKey::size;
    std::set<NodeId> expected;
    // The expected set uses the same matcher and filter as the search, so this test is about which
    // nodes are collected, not about what counts as a match.
    TermSequence terms(*r.query);
    for (NodeId id = 0; id < s.node_count(); ++id)
      if (SearchNodeFilter{}.passes(id, s.node(id).flags) && terms.matches(lower->name(s.node(id).name)))
        expected.insert(id);
    auto o = run(r);
    ASSERT_TRUE(o);
    std::set<NodeId> got;
    for (const NodeKey& k : *o->result.matches) got.insert(k.node);
    EXPECT_EQ(got, expected) << typed;
    // The set above would swallow a node reported twice; comparing the sizes catches it.
    EXPECT_EQ(o->result.matches->size(), expected.size()) << typed;
    // Neighbours must not decrease in size; the order among equal sizes is not checked here.
    // Starting at 1 also covers "zzz", which matches nothing.
    for (size_t i = 1; i < o->result.matches->size(); ++i)
      EXPECT_LE(s.node((*o->result.matches)[i - 1].node).size, s.node((*o->result.matches)[i].node).size);
  }
}

TEST_F(SearchTest, PathMode) {
  Snapshot& s = add("/Root", 0);
  file(s, "src/main.cpp", 1);
  file(s, "src/util/main.h", 1);
  file(s, "doc/main.md", 1);
  NodeId secret = folder(s, "src/.secret");
  // Only the folder carries the flag. The file inside has an ordinary name, yet must stay out of
  // the results until hidden nodes are shown.
  s.set_flags(secret, s.flags(secret) | flag::HIDDEN_NAME);
  file(s, "src/.secret/main.key", 1);

  // The asterisk lets other folders stand between "src/" and "main", so src/util/main.h matches.
  // Without it, as in the query "src/main" below, the two must touch and only src/main.cpp is
  // left.
  SearchRequest r = request("SRC/*main");
  r.path_mode = true;
  EXPECT_EQ(paths(r), (Paths{"0:src/main.cpp", "0:src/util/main.h"}));
  r.show_hidden = true;
  EXPECT_EQ(paths(r), (Paths{"0:src/main.cpp", "0:src/util/main.h", "0:src/.secret/main.key"}));
  r = request("src/main");
  r.path_mode = true;
  EXPECT_EQ(paths(r), (Paths{"0:src/main.cpp"}));

  // A folder that matches but is excluded by kind still makes its
  // descendants matches, whatever their own names.
  r = request("src/util");
  r.path_mode = true;
  r.include_folders = false;
  EXPECT_EQ(paths(r), (Paths{"0:src/util/main.h"}));
  r.include_folders = true;
  EXPECT_EQ(paths(r), (Paths{"0:src/util/main.h", "0:src/util"}));

  // The root path is part of every path; the root is never hidden.
  r = request("/root/doc");
  r.path_mode = true;
  EXPECT_EQ(paths(r), (Paths{"0:doc", "0:doc/main.md"}));
  // A fresh request, so show_hidden is off again and main.key is missing, although its path
  // contains the text.
  r = request("main");
  r.path_mode = true;
  EXPECT_EQ(paths(r), (Paths{"0:src/main.cpp", "0:src/util/main.h", "0:doc/main.md"}));
}

TEST_F(SearchTest, PathWalkSkipsRemovedSubtreesAndStopsWhenCancelled) {
  Snapshot& s = add("/r", 0);
  NodeId old = folder(s, "old");
  file(s, "old/x.txt", 1);
  file(s, "new/x.txt", 1);
  // Only the folder is detached, so the walk has to leave out old/x.txt because of its parent.
  s.detach_node(old);
  SearchRequest r = request("x");
  r.path_mode = true;
  EXPECT_EQ(paths(r), (Paths{"0:new/x.txt"}));

  // Marks has one entry per node and names one per name, the latter all set. The walk is first
  // called with the flag already raised and must report that it did not finish, then completes
  // with the same buffers.
  std::vector<uint8_t> marks(s.node_count()), names(s.names().size(), 1);
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(s.search_subtree(kRootId, false, marks, names, nullptr, true, true, false, false, cancel));
  cancel = false;
  EXPECT_TRUE(s.search_subtree(kRootId, false, marks, names, nullptr, true, true, false, false, cancel));
}

// Depth is the input's to choose: a chain far deeper than a call stack
// allows is walked whole.
TEST_F(SearchTest, PathWalkOverADeepChain) {
  constexpr uint32_t kDepth = 300'000;
  SnapshotParts parts;
  parts.root_path = "/r";
  ASSERT_TRUE(parts.names.intern("/r"));
  NameId d = *parts.names.intern("d");
  // Node 0 is the root, node i has i - 1 as its parent, and the children of i - 1 are just i, so
  // the links agree in both directions.
  parts.nodes.push_back({0, 0, 0, flag::FOLDER, 0, 0});
  for (NodeId i = 1; i <= kDepth; ++i) {
    parts.nodes.push_back({0, 0, i - 1, flag::FOLDER, d, 0});
    parts.children[i - 1] = {i};
  }
  collection_.entries.push_back({0, SnapshotHandle(std::make_unique<Snapshot>(std::move(parts)))});
  SearchRequest r = request("d");
  r.path_mode = true;
  r.sort_key = SortKey::size;
  std::atomic<bool> cancel{false};
  // Calls run_search directly: run() has no raw pointer for this snapshot, and it would build a
  // relative path for each match, 599,999 bytes for the deepest.
  auto result = run_search(r, collection_.entries, cancel);
  ASSERT_TRUE(result);
  // The root's path "/r" does not contain the query, so only the 300,000 folders below it count.
  EXPECT_EQ(result->folders, kDepth);
}

TEST_F(SearchTest, WildcardScopeAndCollapsed) {
  Snapshot& s = add("/r", 0);
  NodeId reports = folder(s, "reports");
  file(s, "reports/report.txt", 1);
  file(s, "reports/old report.txt", 1);
  file(s, "report", 1);
  NodeId cache = folder(s, "cache");
  file(s, "cache/report.tmp", 1);
  s.set_flags(cache, s.flags(cache) | flag::COLLAPSE);
  s.update_derived_state_for({});  // marks stale: the ancestors decide

  SearchRequest r = request("report*");
  // The query is now a pattern over the whole name, which leaves out "old report.txt". The file
  // under cache would fit, but its parent is collapsed, so it appears only once collapsed contents
  // are shown.
  r.search_anywhere = false;
  EXPECT_EQ(paths(r), (Paths{"0:report", "0:reports/report.txt", "0:reports"}));
  r.show_collapsed_contents = true;
  EXPECT_EQ(paths(r), (Paths{"0:report", "0:cache/report.tmp", "0:reports/report.txt", "0:reports"}));

  r = request("report");
  // The scope covers what lies below the folder: reports itself is not listed, though its name
  // contains the query.
  r.scope = NodeKey{reports, 0};
  EXPECT_EQ(paths(r), (Paths{"0:reports/old report.txt", "0:reports/report.txt"}));
  // A scope in an unknown source gives an empty answer rather than an absent one.
  r.scope = NodeKey{reports, 9};  // a source that is not loaded
  auto none = run(r);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->result.matches->empty());
}

// Under an extension filter folders are never members, even one named docs.txt, and the extension
// is compared without regard to case, so a.TXT belongs to "txt". A category filter works
// differently: it does accept folders, as the "unknown" case shows.
TEST_F(SearchTest, GroupFilters) {
  Snapshot& s = add("/r", 0);
  NodeId docs = folder(s, "docs.txt");
  NodeId a = file(s, "docs.txt/a.TXT", 1);
  NodeId b = file(s, "docs.txt/b.md", 1);

  SearchRequest r = request("docs");
  r.group_filter = GroupFilter::extension("txt");
  EXPECT_EQ(paths(r), Paths{});  // the folder is in the projection but folders are not members
  r = request("a");
  r.group_filter = GroupFilter::extension("txt");
  EXPECT_EQ(paths(r), (Paths{"0:docs.txt/a.TXT"}));

  r.group_filter = GroupFilter::category("build");
  EXPECT_FALSE(run(r));  // no classification index: unresolvable
  auto index = test::attach_index(s, {"build", "cache"});
  // Class 0 is the first name given to attach_index, "build". The other nodes get no class here
  // and therefore fall under "unknown".
  index->classes[b] = 0;
  r = request(".");
  r.group_filter = GroupFilter::category("build");
  EXPECT_EQ(paths(r), (Paths{"0:docs.txt/b.md"}));
  r.group_filter = GroupFilter::category("unknown");
  EXPECT_EQ(paths(r), (Paths{"0:docs.txt/a.TXT", "0:docs.txt"}));
  r.group_filter = GroupFilter::category("nope");
  EXPECT_FALSE(run(r));
  // The same filter resolved a moment ago; while the index is pending the search must give no
  // answer instead of one from old classes.
  index->pending = true;  // being rebuilt
  r.group_filter = GroupFilter::category("build");
  EXPECT_FALSE(run(r));
  (void)docs;
  (void)a;
}

// Ties go by source and then by node id, in both directions: "same" and "Same" are equal by name,
// so they keep the order 0:same, 1:same, 1:Same even when the names descend. Times of zero or less
// go last either way, which puts the files with 0 and -5 behind the one with 100. Plain files all
// tie on the files key, so only source and id order them.
TEST_F(SearchTest, MergedOrderAcrossSnapshots) {
  Snapshot& s0 = add("/one", 0);
  Snapshot& s1 = add("/two", 1);
  file(s0, "same", 10, 0);
  file(s0, "beta", 30, 200);
  file(s1, "same", 10, -5);
  file(s1, "alpha", 20, 100);
  file(s1, "Same", 10, 300);
  struct Case {
    SortKey key;
    SortDirection direction;
    Paths order;
  } cases[] = {
      {SortKey::name, SortDirection::descending, {"0:same", "1:same", "1:Same", "0:beta", "1:alpha"}},
      {SortKey::name, SortDirection::ascending, {"1:alpha", "0:beta", "0:same", "1:same", "1:Same"}},
      {SortKey::size, SortDirection::descending, {"0:beta", "1:alpha", "0:same", "1:same", "1:Same"}},
      {SortKey::modified, SortDirection::ascending, {"1:alpha", "0:beta", "1:Same", "0:same", "1:same"}},
      {SortKey::modified, SortDirection::descending, {"1:Same", "0:beta", "1:alpha", "0:same", "1:same"}},
      {SortKey::path, SortDirection::ascending, {"0:beta", "0:same", "1:alpha", "1:same", "1:Same"}},
      {SortKey::folder, SortDirection::descending, {"1:same", "1:alpha", "1:Same", "0:same", "0:beta"}},
      {SortKey::files, SortDirection::ascending, {"0:same", "0:beta", "1:same", "1:alpha", "1:Same"}},
  };
  for (const auto& c : cases) {
    SearchRequest r = request("*");  // no text: nothing
    EXPECT_TRUE(run(r)->paths.empty());
    // All five names contain an a, so the cases differ in order alone.
    r = request("a");
    r.include_folders = false;
    r.sort_key = c.key;
    r.sort_direction = c.direction;
    EXPECT_EQ(paths(r), c.order) << int(c.key) << "/" << int(c.direction);
  }
}

TEST_F(SearchTest, CompareNodesAndSortMergedKeys) {
  Snapshot& a = add("/a", 0);
  Snapshot& b = add("/b", 1);
  NodeId fa = file(a, "x/f", 5, 0);
  NodeId da = folder(a, "x");
  NodeId fb = file(b, "f", 5, 9);
  NodeId db = folder(b, "y/z");
  b.set_folder_scan_time(db, 40);
  using SC = SnapshotCollection;
  EXPECT_TRUE(SC::compare_nodes(a, fa, 0, b, fb, 1, SortKey::size, SortDirection::descending) < 0);  // tie: source
  EXPECT_TRUE(SC::compare_nodes(a, fa, 0, b, fb, 1, SortKey::modified, SortDirection::ascending) > 0);  // 0 goes last
  EXPECT_TRUE(SC::compare_nodes(a, fa, 0, b, fb, 1, SortKey::modified, SortDirection::descending) > 0);
  EXPECT_TRUE(SC::compare_nodes(a, da, 0, b, db, 1, SortKey::scan_time, SortDirection::descending) > 0);
  // A file ranks as having no folders. Folder x has none either, so the two tie and the lower id
  // goes first; x was created on the way to x/f. The root of b does hold folders and comes after
  // its file, despite having the lowest id.
  EXPECT_TRUE(SC::compare_nodes(a, da, 0, a, fa, 0, SortKey::folders, SortDirection::ascending) < 0);
  EXPECT_TRUE(SC::compare_nodes(b, kRootId, 1, b, fb, 1, SortKey::folders, SortDirection::ascending) > 0);

  // Only db has a scan time, so it leads. The others have none and follow by source and then by
  // id, which puts fb, first in the input, at the end.
  std::vector<NodeKey> keys{{fb, 1}, {fa, 0}, {db, 1}, {da, 0}};
  std::vector<SourceSnapshot> sources{{0, &a}, {1, &b}};
  sort_merged_keys(keys, sources, SortKey::scan_time, SortDirection::ascending);
  EXPECT_EQ(keys, (std::vector<NodeKey>{{db, 1}, {da, 0}, {fa, 0}, {fb, 1}}));
}

TEST_F(SearchTest, CancelledOrEmpty) {
  Snapshot& s = add("/r", 0);
  file(s, "a", 1);
  EXPECT_FALSE(run(request("a"), true));
  SearchRequest none;
  auto no_query = run(none, true);  // no query: answered before any checkpoint
  ASSERT_TRUE(no_query);
  EXPECT_TRUE(no_query->result.matches->empty());
  // With no snapshots loaded the search still completes, with an empty list of matches.
  collection_.entries.clear();
  auto empty = run(request("a"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->result.matches->empty());
}

// Whether the mapping that holds `p` is advised to huge pages (its VmFlags
// in /proc/self/smaps carry "hg"). Only the whole 2 MiB pages of a buffer
// are: ask about its middle.
bool advised_huge_pages(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    // The dash test matters because other lines can begin with a hex digit too, such as the A of
    // "AnonHugePages:".
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      // The end address is exclusive: it already belongs to whatever follows the mapping.
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

// A long answer lives on the interface thread's screen and is freed when
// the next one replaces it: in 2 MiB pages that takes a fraction of a
// millisecond instead of many (a page at a time, each one unmapped on every
// processor that ran the search). Each way the keys are ordered: one
// snapshot, and the merges across two.
TEST_F(SearchTest, LongAnswersAreKeptInHugePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge page support";
  constexpr size_t kMatches = (size_t{1} << 20) + 4096;  // keys of more than 8 MiB
  Snapshot& big = add("/big", 0);
  // The nodes share one name and a modification time of 0, so the name and modified keys meet
  // nothing but ties, while the sizes repeat after a thousand.
  const NameId x = test::name(big, "x");
  for (size_t i = 0; i < kMatches; ++i) big.add_file_node(x, kRootId, i % 1000, 0, 0, false, 1, std::nullopt);
  for (const SortKey key : {SortKey::size, SortKey::name, SortKey::folder, SortKey::modified}) {
    SearchRequest r = request("x");
    r.sort_key = key;
    std::atomic<bool> cancel{false};
    auto one = run_search(r, collection_.entries, cancel);
    // The check for a result comes first in the condition, so an absent one fails the test instead
    // of being dereferenced.
    ASSERT_TRUE(one && one->matches->size() == kMatches);
    EXPECT_TRUE(advised_huge_pages(one->matches->data() + kMatches / 2)) << "one snapshot, key " << int(key);
    if (collection_.entries.size() == 1) file(add("/small", 1), "x", 1);
    auto merged = run_search(r, collection_.entries, cancel);
    ASSERT_TRUE(merged && merged->matches->size() == kMatches + 1);
    EXPECT_TRUE(advised_huge_pages(merged->matches->data() + kMatches / 2)) << "merged, key " << int(key);
    // Back to one snapshot, so that the next key again starts with the unmerged case.
    collection_.entries.pop_back();
  }
}

TEST(NameNodesIndex, ListsNewestFirstAndGrows) {
  Snapshot s("/r");
  NodeId first = file(s, "a/same", 1);
  NodeId second = file(s, "same", 1);
  NameId same = s.node(first).name;
  {
    // The block ends the life of this index before more nodes are added. In the chain of a name,
    // next() leads to older nodes and prev() to newer ones.
    auto index = s.name_nodes();
    ASSERT_TRUE(index);
    EXPECT_EQ((*index)->head(same), second);
    EXPECT_EQ((*index)->next(second), first);
    EXPECT_EQ((*index)->next(first), NameNodes::kEnd);
    EXPECT_EQ((*index)->prev(first), second);
  }
  NodeId third = file(s, "b/same", 1);
  NodeId other = file(s, "new name", 1);
  // Asking again must extend the index to the nodes added since: the new "same" goes in front of
  // the existing chain, and a name first seen now gets a chain of its own.
  auto index = s.name_nodes();
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)->covered_nodes(), s.node_count());
  EXPECT_EQ((*index)->head(same), third);
  EXPECT_EQ((*index)->next(third), second);
  EXPECT_EQ((*index)->head(s.node(other).name), other);
}

// An index whose building was cancelled is not handed out half done, and the attempt must not
// spoil the next call, which runs without a flag and succeeds.
TEST(NameNodesIndex, CancelledExtensionReportsNothing) {
  Snapshot s("/r");
  for (int i = 0; i < 5000; ++i) file(s, "f" + std::to_string(i), 1);
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(s.name_nodes(&cancel));
  EXPECT_TRUE(s.name_nodes());
}

// The result follows the list of names, not the map's alphabetical order, and "other" is dropped
// because the list does not mention it.
TEST(MemoryTotals, InReportOrder) {
  std::vector<std::string> names{"nodes", "children"};
  std::map<std::string, uint64_t> totals{{"children", 5}, {"nodes", 7}, {"other", 1}};
  EXPECT_EQ(memory_totals_by_component(names, totals),
            (std::vector<std::pair<std::string, uint64_t>>{{"nodes", 7}, {"children", 5}}));
}

}  // namespace
}  // namespace qv
