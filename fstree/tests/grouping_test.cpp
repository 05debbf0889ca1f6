/*
 * Checks how a snapshot's nodes are grouped by file extension or by category, and which nodes a
 * view then shows. An extension text leads to a projection, a map from matching files and the
 * folders above them to totals, which the snapshot may keep between requests. A category name is
 * resolved to a class number through the attached classification index, and gives no grouping
 * while that index is absent, busy or has pending work. View filters combine such a grouping with
 * each node's flags.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_classification_index.hpp"
#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

// The extension is the text after the last dot, lowercased, so archive.TAR.GZ gives gz. A name
// whose only dot is its first character has none, and a trailing dot gives an empty one.
TEST(Grouping, ExtensionOf) {
  struct Case {
    std::string name, extension;
  } cases[] = {
      {"archive.TAR.GZ", "gz"}, {".profile", ""},      {"name.", ""},      {"README", ""},
      {"\xC3\x84rger.TXT", "txt"}, {"a.\xC3\x84X", "\xC3\x84x"},  // only ASCII letters are folded
      {"..", ""},               {"a..b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
}

TEST(Grouping, ExtensionProjectionTotals) {
  Snapshot s("/r");
  NodeId c = file(s, "a/b/c.txt", 5000);
  // The file helper creates the folders on the path, so their ids are found by walking up from the
  // file.
  NodeId b = s.node(c).parent;
  NodeId a = s.node(b).parent;
  file(s, "a/other.md", 1);
  NodeId gone = folder(s, "a/gone");
  file(s, "a/gone/x.txt", 1);
  s.detach_node(gone);
  NodeId excluded = folder(s, "excluded");
  s.set_flags(excluded, s.flags(excluded) | flag::INHERITED_EXCLUDED);
  file(s, "excluded/y.TXT", 1);  // inherits the exclusion

  auto p = s.extension_projection("txt");
  ASSERT_TRUE(p);
  // The four entries are c.txt, its folders b and a, and the root. The removed and the excluded
  // folder and their txt files add nothing, nor does other.md.
  EXPECT_EQ(p->size(), 4u);
  // The 5000 bytes take two blocks of 4096, which gives 8192.
  EXPECT_EQ(p->at(c), (ExtensionGroupStats{8192, 5000, 1, 0}));
  EXPECT_EQ(p->at(b), (ExtensionGroupStats{8192, 5000, 1, 0}));
  // The last number counts matching folders below the node, without the node itself: none for b,
  // one for a (b), two for the root (a and b).
  EXPECT_EQ(p->at(a), (ExtensionGroupStats{8192, 5000, 1, 1}));
  EXPECT_EQ(p->at(kRootId), (ExtensionGroupStats{8192, 5000, 1, 2}));
  // An extension without matches gives an empty map, not a null pointer.
  EXPECT_TRUE(s.extension_projection("none")->empty());
}

TEST(Grouping, ProjectionCacheRetentionAndScanGrace) {
  Snapshot s("/r");
  NodeId f = file(s, "x.txt", 1);
  // These checks compare shared pointers, so they ask whether the same object came back, not
  // whether the contents agree. Holding the earlier pointer keeps its address from being reused by
  // a new projection.
  auto first = s.extension_projection("txt");
  EXPECT_NE(s.extension_projection("txt"), first);  // retention off: never cached

  s.set_extension_projection_retained(true);
  auto kept = s.extension_projection("txt");
  EXPECT_EQ(s.extension_projection("txt"), kept);
  EXPECT_NE(s.extension_projection("md"), kept);  // another text replaces it
  // The request for md took the place of the txt projection, so txt has to be fetched again before
  // the next step.
  kept = s.extension_projection("txt");

  // Outside a scan a recorded mutation makes the kept projection stale, and the next request
  // builds a new one that is then kept in turn.
  s.record_mutation(f);
  auto rebuilt = s.extension_projection("txt");
  EXPECT_NE(rebuilt, kept);
  EXPECT_EQ(s.extension_projection("txt"), rebuilt);

  // During a scan a changed snapshot reuses a young projection.
  s.begin_scan();
  s.record_mutation(f);
  EXPECT_EQ(s.extension_projection("txt"), rebuilt);
  file(s, "y.txt", 1);
  // The new y.txt is missing from the returned projection: during a scan, slightly old totals are
  // accepted to avoid rebuilding after each change.
  EXPECT_EQ(s.extension_projection("txt"), rebuilt);
  s.finish_scan_state();

  // Switching retention off drops the kept projection, so the request after switching it on again
  // has to build one.
  s.set_extension_projection_retained(false);
  s.set_extension_projection_retained(true);
  auto fresh = s.extension_projection("txt");
  EXPECT_NE(fresh, rebuilt);
  EXPECT_EQ(fresh->size(), 3u);  // both files and the root
}

TEST(Grouping, CategoryResolution) {
  Snapshot s("/r");
  GroupFilter build = GroupFilter::category("build");
  EXPECT_FALSE(compute_grouping(s, build));  // no index
  // Class numbers follow the positions in this list: build is 0, cache 1 and temp 2.
  auto index = test::attach_index(s, {"build", "cache", "temp"});
  // The name unknown resolves to 0xFFFF without being in the list, whereas other names that are
  // not listed give no grouping. Build with a capital fails because names are matched
  // case-sensitively.
  struct Case {
    std::string name;
    std::optional<uint16_t> number;
  } cases[] = {{"build", 0}, {"temp", 2}, {"unknown", 0xFFFF}, {"Build", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) {
    auto g = compute_grouping(s, GroupFilter::category(c.name));
    ASSERT_EQ(g.has_value(), c.number.has_value()) << c.name;
    if (g) {
      EXPECT_EQ(g->category()->class_number, *c.number) << c.name;
    }
  }
  index->pending = true;
  EXPECT_FALSE(compute_grouping(s, build));
  index->pending = false;
  {
    // Held by another thread (a classification pass): never waited for.
    std::lock_guard busy(s.classification().index_mutex());
    bool resolved = true;
    // The request comes from a second thread because this one holds the mutex. The join happens
    // while the lock is still held, so a compute_grouping that waited for it would hang the test
    // instead of failing it.
    std::thread([&] { resolved = compute_grouping(s, build).has_value(); }).join();
    EXPECT_FALSE(resolved);
  }
  EXPECT_TRUE(compute_grouping(s, build));
}

TEST(Grouping, ViewMembership) {
  Snapshot s("/r");
  NodeId docs = folder(s, "docs");
  NodeId txt = file(s, "docs/a.txt", 1);
  NodeId md = file(s, "docs/b.md", 1);
  NodeId hidden = file(s, "docs/.h.txt", 1, 0, flag::HIDDEN_NAME);
  NodeId gone = file(s, "docs/gone.txt", 1);
  s.detach_node(gone);
  NodeId cache = folder(s, "cache");
  NodeId inside = file(s, "cache/c.txt", 1);
  // Both flags are set by hand, one on the collapsed folder and one on its content. The folder
  // itself stays visible in a plain view and only the content is hidden.
  s.set_flags(cache, s.flags(cache) | flag::COLLAPSE);
  s.set_flags(inside, s.flags(inside) | flag::INSIDE_COLLAPSED);
  NodeId broken = file(s, "broken.txt", 1);
  s.set_error(broken, "Input/output error");
  std::vector<NodeId> all;
  // Ids are collected in ascending order and filter_ids keeps that order, so the expected lists
  // below name the nodes in the order they were created.
  for (NodeId id = 0; id < s.node_count(); ++id) all.push_back(id);

  auto with = [](auto change) {
    ViewFilter f;
    change(f);
    return f;
  };
  struct Case {
    const char* what;
    ViewFilter filter;
    std::vector<NodeId> shown;
  } cases[] = {
      {"plain", {}, {kRootId, docs, txt, md, cache, broken}},
      {"hidden and removed", with([](ViewFilter& f) { f.show_hidden = f.show_removed = true; }),
       {kRootId, docs, txt, md, hidden, gone, cache, broken}},
      {"collapsed contents", with([](ViewFilter& f) { f.show_collapsed_contents = true; }),
       {kRootId, docs, txt, md, cache, inside, broken}},
      {"folders only", with([](ViewFilter& f) { f.include_files = false; }), {kRootId, docs, cache}},
      {"errors only", with([](ViewFilter& f) { f.errors_only = true; }), {broken}},
      // With a group filter collapsed contents show; the projection holds the folders above matches.
      {"extension", with([](ViewFilter& f) { f.group_filter = GroupFilter::extension("txt"); }),
       {kRootId, docs, txt, cache, inside, broken}},
      {"category without index", with([](ViewFilter& f) { f.group_filter = GroupFilter::category("build"); }), {}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh copy, because filter_ids removes ids from the vector it is given.
    std::vector<NodeId> ids = all;
    NodeGrouping::filter_ids(c.filter, s, ids);
    EXPECT_EQ(ids, c.shown) << c.what;
  }
  // A hidden root is not exempt in views.
  s.set_flags(kRootId, s.flags(kRootId) | flag::HIDDEN_NAME);
  EXPECT_FALSE(NodeGrouping::contains({}, s, kRootId, std::nullopt));

  auto index = test::attach_index(s, {"build"});
  // Both files get class 0, but the removed one must still be left out. The folder docs has no
  // class in this index, so it is not shown either.
  index->classes[md] = 0;
  index->classes[gone] = 0;
  std::vector<NodeId> ids = all;
  NodeGrouping::filter_ids(with([](ViewFilter& f) { f.group_filter = GroupFilter::category("build"); }), s, ids);
  EXPECT_EQ(ids, std::vector<NodeId>{md});
  auto g = compute_grouping(s, GroupFilter::category("build"));
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->group_of(s.nodes(), md));
  EXPECT_FALSE(g->group_of(s.nodes(), gone));  // removed nodes are never members
  // Membership is narrower than what a view shows: docs appears in the extension view above
  // because its projection has an entry for it, yet group_of refuses it.
  auto e = compute_grouping(s, GroupFilter::extension("txt"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->group_of(s.nodes(), txt));
  EXPECT_FALSE(e->group_of(s.nodes(), docs));  // folders are never search members
}

}  // namespace
}  // namespace qv
