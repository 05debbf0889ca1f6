// The rows of the tree and list view on one small snapshot with hidden,
// package, removed, error and extension-grouped nodes: children and their
// order, expansion controls, flattening, reveal, expand-all, the rows
// visible below a node, the merge sorts and the flat list for one and three
// locations.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app_fs/view_model/list_rows.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "app_fs/view_model/tree_rows_worker.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

struct Nodes {
  NodeId docs, report, readme, secret, pkg, inner, gone, err, bad, files_only, a_txt, hidden_dir, deep;
};

std::unique_ptr<Snapshot> make_tree(std::string_view root, Nodes& n) {
  auto s = std::make_unique<Snapshot>(root);
  n.docs = folder(*s, "docs");
  n.report = file(*s, "docs/report.txt", 300, 30);
  n.readme = file(*s, "docs/Readme.md", 100, 20);
  n.secret = file(*s, "docs/.secret", 50, 10, flag::HIDDEN_NAME);
  n.pkg = folder(*s, "pkg");
  n.inner = file(*s, "pkg/inner.bin", 200, 5);
  n.gone = folder(*s, "gone");
  n.err = folder(*s, "err");
  n.bad = file(*s, "err/bad.txt", 1, 1);
  n.files_only = folder(*s, "files_only");
  n.a_txt = file(*s, "files_only/a.txt", 20, 2);
  n.hidden_dir = folder(*s, ".hidden_dir");
  n.deep = folder(*s, ".hidden_dir/deep");
  s->node_mut(n.hidden_dir).flags |= flag::HIDDEN_NAME;
  s->node_mut(n.deep).flags |= flag::HIDDEN_INHERITED;
  s->node_mut(n.gone).flags |= flag::REMOVED;
  s->node_mut(n.bad).flags |= flag::HAS_ERROR;
  s->node_mut(n.pkg).flags |= flag::COLLAPSE;
  s->set_behavior_flags_applied();  // the collapse marks are read from the ancestors
  return s;
}

struct Views {
  RenderContext app;
  std::vector<SnapshotHandle> handles;
  Nodes n;
  explicit Views(int locations = 1) {
    app.session.snapshots.emplace();
    for (int i = 0; i < locations; ++i) {
      Nodes nodes;
      auto s = make_tree(i == 0 ? "/r" : "/r" + std::to_string(i), nodes);
      if (i == 0) n = nodes;
      handles.emplace_back(std::move(s));
      app.session.snapshots->insert({static_cast<uint16_t>(i), handles.back(), "/r" + std::to_string(i)});
    }
    app.session.snapshots->active = 0;
    app.sort_column = TreeColumnKind::Size;
    app.sort_descending = true;
  }
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms); }
  NodeKey k(NodeId id, uint16_t slot = 0) const { return NodeKey{id, slot}; }
};

std::vector<NodeId> ids(const std::vector<NodeKey>& keys) {
  std::vector<NodeId> out;
  for (const NodeKey& k : keys) out.push_back(k.node);
  return out;
}

TEST(ViewChildren, FiltersAndOrder) {
  Views v;
  const Nodes& n = v.n;
  struct Case {
    const char* what;
    void (*set)(RenderContext&);
    NodeKey of;
    std::vector<NodeId> expected;
  };
  const Case cases[] = {
      {"size descending (equal sizes by id): no hidden, removed or package contents", [](RenderContext&) {},
       v.k(kRootId), {n.docs, n.pkg, n.err, n.files_only}},
      {"hidden shown", [](RenderContext& a) { a.show_hidden_files = true; }, v.k(n.docs),
       {n.report, n.readme, n.secret}},
      {"name ascending ignores case", [](RenderContext& a) {
         a.sort_column = TreeColumnKind::Name;
         a.sort_descending = false;
       },
       v.k(n.docs), {n.readme, n.report}},
      {"files off", [](RenderContext& a) { a.show_files = false; }, v.k(n.docs), {}},
      {"package contents shown", [](RenderContext& a) { a.show_package_contents = true; }, v.k(n.pkg), {n.inner}},
      {"package contents hidden", [](RenderContext&) {}, v.k(n.pkg), {}},
      {"extension group by size", [](RenderContext& a) { a.group_filter = GroupFilter::extension("txt"); },
       v.k(kRootId), {n.docs, n.files_only, n.err}},
      {"errors only (search mode)", [](RenderContext& a) {
         a.column_mode = ColumnMode::Search;
         a.search_errors_only = true;
       },
       v.k(n.err), {n.bad}},
      {"a slot of no snapshot", [](RenderContext&) {}, NodeKey{kRootId, 9}, {}},
      {"the empty key", [](RenderContext&) {}, NodeKey::empty(), {}},
  };
  for (const Case& c : cases) {
    Views w;
    c.set(w.app);
    auto frame = w.frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(ids(view_children(*frame, c.of)), c.expected) << c.what;
  }
}

TEST(ViewChildren, GroupTotalsOrderSiblingsInsideTheGroup) {
  Views v;
  const Nodes& n = v.n;
  v.app.group_filter = GroupFilter::extension("md");
  auto frame = v.frame();
  // Only docs holds an .md file; by size inside the group docs comes first either way.
  EXPECT_EQ(ids(view_children(*frame, v.k(kRootId))), (std::vector<NodeId>{n.docs}));
  v.app.group_filter = GroupFilter::extension("txt");
  v.app.sort_descending = false;
  frame = v.frame();
  // Ascending by .txt bytes inside each folder: err (1), files_only (20), docs (300).
  EXPECT_EQ(ids(view_children(*frame, v.k(kRootId))), (std::vector<NodeId>{n.err, n.files_only, n.docs}));
  v.app.sort_column = TreeColumnKind::Name;
  frame = v.frame();
  EXPECT_EQ(ids(view_children(*frame, v.k(kRootId))), (std::vector<NodeId>{n.docs, n.err, n.files_only}));
}

TEST(TreeRows, ExpansionControlsAndParents) {
  Views v;
  const Nodes& n = v.n;
  auto frame = v.frame();
  EXPECT_TRUE(has_visible_children(*frame, v.k(n.docs)));
  EXPECT_FALSE(has_visible_children(*frame, v.k(n.report)));  // a file
  EXPECT_FALSE(has_visible_children(*frame, v.k(n.pkg)));     // a package folder
  v.app.show_files = false;
  frame = v.frame();
  EXPECT_FALSE(has_visible_children(*frame, v.k(n.files_only)));
  v.app.show_files = true;
  v.app.show_package_contents = true;
  frame = v.frame();
  EXPECT_TRUE(has_visible_children(*frame, v.k(n.pkg)));
  EXPECT_EQ(parent_key(*frame, v.k(n.report)), v.k(n.docs));
  EXPECT_FALSE(parent_key(*frame, v.k(kRootId)));
  EXPECT_FALSE(parent_key(*frame, v.k(99999)));
  EXPECT_FALSE(parent_key(*frame, NodeKey{n.report, 7}));
}

TEST(TreeRows, FlatteningRevealAndExpandAll) {
  Views v;
  const Nodes& n = v.n;
  auto frame = v.frame();
  TreeState state;
  FlatRows<NodeKey> rows = build_tree_rows(*frame, state);
  // The root starts expanded, its children collapsed.
  EXPECT_EQ(ids(*rows.keys), (std::vector<NodeId>{kRootId, n.docs, n.pkg, n.err, n.files_only}));
  EXPECT_EQ(rows.rows[1].depth, 1u);
  EXPECT_TRUE(rows.rows[1].has_children);
  state.set_expanded(v.k(kRootId), 0);
  EXPECT_EQ(build_tree_rows(*frame, state).size(), 1u);

  TreeState revealed;
  reveal_node_in_tree(*frame, revealed, v.k(n.report));
  EXPECT_EQ(revealed.expansion(v.k(n.docs), 0), 1);
  EXPECT_EQ(revealed.expansion(v.k(kRootId), 0), 1);
  EXPECT_EQ(ids(*build_tree_rows(*frame, revealed).keys),
            (std::vector<NodeId>{kRootId, n.docs, n.report, n.readme, n.pkg, n.err, n.files_only}));
  TreeState root_only;
  reveal_node_in_tree(*frame, root_only, v.k(kRootId));
  EXPECT_EQ(root_only.expanded->size(), 1u);
  TreeState unloaded;
  reveal_node_in_tree(*frame, unloaded, NodeKey{n.report, 9});
  EXPECT_EQ(unloaded.expanded->size(), 1u);

  TreeState all;
  expand_subtree_rows(*frame, all, v.k(kRootId), 1);
  EXPECT_EQ(all.expansion(v.k(n.docs), 0), 1);
  EXPECT_FALSE(all.stored_expansion(v.k(n.hidden_dir)));  // hidden: not visited
  EXPECT_EQ(all.expansion(v.k(n.pkg), 0), 1);  // shown, though its contents are not
  expand_subtree_rows(*frame, all, v.k(kRootId), 0);
  EXPECT_EQ(all.expansion(v.k(n.docs), 1), 0);
}

TEST(TreeRows, LargeSubtreesWalkedSideBySideGiveTheSequentialRows) {
  // 10,001 files: a0 (5,000 files) is split at its children, the other
  // top folders (1,000 each) are walked as pieces of their own.
  auto s = std::make_unique<Snapshot>("/big");
  size_t folders = 1;
  for (int a = 0; a < 6; ++a) {
    const int subfolders = a == 0 ? 40 : 8;
    folders += 1;
    for (int b = 0; b < subfolders; ++b) {
      const std::string dir = "a" + std::to_string(a) + "/b" + std::to_string(b);
      folders += 2;
      for (int f = 0; f < 120; ++f)
        file(*s, dir + "/f" + std::to_string(f), static_cast<uint64_t>((a * 131 + b * 17 + f * 7) % 1000 + 1));
      for (int f = 0; f < 5; ++f) file(*s, dir + "/c/g" + std::to_string(f), 3);
    }
  }
  // Children lists kept in name order, but for one changed since.
  s->sort_children_by_name();
  file(*s, "a1/b0/e_late", 5);
  RenderContext app;
  app.session.snapshots.emplace();
  SnapshotHandle handle(std::move(s));
  app.session.snapshots->insert({0, handle, "/big"});
  app.session.snapshots->active = 0;
  auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms);
  ASSERT_TRUE(frame);
  const std::vector<NodeKey> roots = frame->roots();
  auto sequential = [&](const TreeState& state) {
    return flatten_rows<NodeKey, NodeKeyHash>(std::span<const NodeKey>(roots), FrameRowSource(*frame), state);
  };
  TreeState state;
  expand_subtree_in(*frame, *state.expanded, NodeKey{kRootId, 0}, 1);
  EXPECT_EQ(state.expanded->size(), folders);
  for (const auto& [key, value] : *state.expanded) EXPECT_EQ(value, 1);
  FlatRows<NodeKey> rows = build_tree_rows(*frame, state);
  EXPECT_EQ(rows.size(), 10'001 + folders);
  EXPECT_EQ(rows.rows, sequential(state).rows);
  EXPECT_EQ(*rows.keys, *sequential(state).keys);
  // Collapsed folders inside a split subtree and inside a piece.
  const std::vector<NodeKey> keys = *rows.keys;
  for (size_t i : {size_t{1}, size_t{3}, keys.size() / 2, keys.size() - 40})
    if (frame->snapshot(0)->node(keys[i].node).flags & flag::FOLDER) state.set_expanded(keys[i], 0);
  rows = build_tree_rows(*frame, state);
  EXPECT_LT(rows.size(), keys.size());
  EXPECT_EQ(rows.rows, sequential(state).rows);
  // Reordered in another order, side by side: the rows of a fresh build.
  app.sort_column = TreeColumnKind::Name;
  app.sort_descending = false;
  frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms);
  ASSERT_TRUE(frame);
  std::optional<FlatRows<NodeKey>> reordered = reorder_tree_rows(*frame, state, rows);
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->rows, sequential(state).rows);
}

TEST(TreeRows, ReorderedRowsEqualAFreshBuildInTheNewOrder) {
  struct Case {
    TreeColumnKind column;
    bool descending;
    bool grouped;  // by the .txt group: siblings ordered by their group totals
  };
  const Case cases[] = {
      {TreeColumnKind::Name, false, false},     {TreeColumnKind::Name, true, false},
      {TreeColumnKind::Modified, true, false},  {TreeColumnKind::Files, false, false},
      {TreeColumnKind::Size, false, false},     {TreeColumnKind::Size, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.column) << " " << c.descending << " " << c.grouped);
    Views v(2);  // two roots
    const Nodes& n = v.n;
    v.app.show_hidden_files = true;
    v.app.show_package_contents = true;
    if (c.grouped) v.app.group_filter = GroupFilter::extension("txt");
    TreeState state;
    auto before = v.frame();
    for (const NodeKey& root : before->roots()) expand_subtree_rows(*before, state, root, 1);
    state.set_expanded(v.k(n.hidden_dir), 0);  // a collapsed folder among expanded ones
    const FlatRows<NodeKey> old = build_tree_rows(*before, state);
    v.app.sort_column = c.column;
    v.app.sort_descending = c.descending;
    auto after = v.frame();
    const FlatRows<NodeKey> fresh = build_tree_rows(*after, state);
    std::optional<FlatRows<NodeKey>> reordered = reorder_tree_rows(*after, state, old);
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->rows, fresh.rows);
    EXPECT_EQ(*reordered->keys, *fresh.keys);
    // Rows that no longer fit the expansion map are not reordered.
    state.set_expanded(v.k(n.docs), 0);
    EXPECT_FALSE(reorder_tree_rows(*after, state, old));
  }
}

TEST(TreeRows, VisibleRowsBelowANodeFollowTheTree) {
  Views v;
  const Nodes& n = v.n;
  auto frame = v.frame();
  TreeState state;
  std::vector<NodeKey> out;
  collect_visible_rows(*frame, *state.expanded, v.k(kRootId), out);
  EXPECT_EQ(ids(out), (std::vector<NodeId>{n.docs, n.pkg, n.err, n.files_only}));  // children collapsed
  state.set_expanded(v.k(n.docs), 1);
  state.set_expanded(v.k(n.err), 1);
  out.clear();
  collect_visible_rows(*frame, *state.expanded, v.k(kRootId), out);
  // The same sequence the tree shows below its root.
  std::vector<NodeKey> tree = *build_tree_rows(*frame, state).keys;
  tree.erase(tree.begin());
  EXPECT_EQ(out, tree);
}

TEST(RowSorting, TextRows) {
  std::vector<TextSortRow> rows{{"b", 1, 2}, {"ab", 2, 1}, {"a", 3, 1}, {"b", 4, 0}, {"B", 5, 0}};
  sort_tree_rows(rows, false);
  auto order = [&] {
    std::vector<NodeId> o;
    for (auto& r : rows) o.push_back(r.node);
    return o;
  };
  EXPECT_EQ(order(), (std::vector<NodeId>{5, 3, 2, 4, 1}));  // bytes: "B" < "a" < "ab" < "b"; equal "b": slot 0 first
  sort_tree_rows(rows, true);
  EXPECT_EQ(order(), (std::vector<NodeId>{4, 1, 2, 3, 5}));  // equal texts keep slot order descending too
}

TEST(RowSorting, ValueRowsAndThePermutationAgreeWithANaiveReorder) {
  const std::vector<uint64_t> values{5, 1, 5, 9, 0, 5, 3};
  for (bool descending : {false, true}) {
    std::vector<ValueSortRow> rows;
    std::vector<NodeKey> keys;
    for (size_t i = 0; i < values.size(); ++i) {
      const auto slot = static_cast<uint16_t>(i % 2);
      const auto id = static_cast<NodeId>(100 - i);
      rows.push_back({descending ? ~values[i] : values[i], slot, id, i});
      keys.push_back(NodeKey{id, slot});
    }
    std::vector<ValueSortRow> sorted = rows;
    sort_value_rows(sorted);
    std::vector<NodeKey> naive;
    for (const ValueSortRow& r : sorted) naive.push_back(keys[r.position]);
    reorder_by_positions(sorted, keys);
    EXPECT_EQ(keys, naive);
    // Ties: slot then id, in both directions.
    auto first5 = std::find_if(naive.begin(), naive.end(), [](const NodeKey& k) { return k.node == 100 || k.node == 98 || k.node == 95; });
    ASSERT_NE(first5, naive.end());
    EXPECT_EQ(first5->node, 98u);  // slot 0, id 98 before slot 0, id 100 and slot 1, id 95
  }
}

TEST(ListRows, OneLocationPerSortColumn) {
  struct Case {
    TreeColumnKind column;
    bool descending;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {TreeColumnKind::Size, true, {"docs", "pkg", "err", "files_only", "report.txt", "Readme.md", "a.txt", "bad.txt"}},
      {TreeColumnKind::Name, false, {"a.txt", "bad.txt", "docs", "err", "files_only", "pkg", "Readme.md", "report.txt"}},
      {TreeColumnKind::Modified, true, {"report.txt", "Readme.md", "a.txt", "bad.txt"}},
  };
  for (const Case& c : cases) {
    Views v;
    v.app.view_mode = ViewMode::List;
    v.app.sort_column = c.column;
    v.app.sort_descending = c.descending;
    auto frame = v.frame();
    KeyList rows = list_rows(*frame).rows;
    std::vector<std::string> names;
    for (const NodeKey& k : *rows)
      if (k.node != kRootId) names.push_back(frame->node_name(k));
    std::vector<std::string> expected(c.names.begin(), c.names.end());
    if (c.column == TreeColumnKind::Modified) {
      // Folders have no time of their own here: compare the files' order only.
      std::erase_if(names, [](const std::string& s) { return s.find('.') == std::string::npos; });
    }
    EXPECT_EQ(names, expected) << static_cast<int>(c.column);
  }
}

TEST(ListRows, ThreeLocationsMergeByTextAndByGroupValue) {
  Views v(3);
  v.app.view_mode = ViewMode::List;
  v.app.sort_column = TreeColumnKind::Name;
  v.app.sort_descending = false;
  auto frame = v.frame();
  KeyList rows = list_rows(*frame).rows;
  // Below the roots ("/r", "/r1", "/r2"), each name three times in a row, slot 0, 1, 2.
  std::vector<NodeKey> names(rows->begin(), rows->end());
  std::erase_if(names, [](const NodeKey& k) { return k.node == kRootId; });
  ASSERT_EQ(names.size(), 24u);
  for (size_t i = 0; i + 2 < names.size(); i += 3) {
    EXPECT_EQ(frame->node_name(names[i]), frame->node_name(names[i + 2]));
    EXPECT_EQ(names[i].source, 0);
    EXPECT_EQ(names[i + 2].source, 2);
  }
  // Size without a group filter: three blocks, one per location.
  v.app.sort_column = TreeColumnKind::Size;
  v.app.sort_descending = true;
  frame = v.frame();
  rows = list_rows(*frame).rows;
  const size_t per = rows->size() / 3;
  for (size_t i = 0; i < rows->size(); ++i) EXPECT_EQ((*rows)[i].source, i / per);
  // With a group filter: merged by the group totals.
  v.app.group_filter = GroupFilter::extension("txt");
  frame = v.frame();
  rows = list_rows(*frame).rows;
  ASSERT_GE(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].node, kRootId);
  EXPECT_EQ((*rows)[1].node, kRootId);
  EXPECT_EQ((*rows)[0].source, 0);
  EXPECT_EQ((*rows)[1].source, 1);
}

TEST(ListRows, CachedUnderItsKeyAndTheViewRootListsChildren) {
  Views v;
  const Nodes& n = v.n;
  v.app.view_mode = ViewMode::List;
  auto frame = v.frame();
  KeyList first = list_rows(*frame).rows;
  EXPECT_EQ(list_rows(*v.frame()).rows, first);
  v.app.sort_descending = false;
  EXPECT_NE(list_rows(*v.frame()).rows, first);
  v.app.view_root = v.k(n.docs);
  EXPECT_EQ(ids(*list_rows(*v.frame()).rows), (std::vector<NodeId>{n.readme, n.report}));
  // A search: results only when they answer the current request.
  v.app.column_mode = ColumnMode::Search;
  v.app.search_text = "rep";
  frame = v.frame();
  EXPECT_TRUE(list_rows(*frame).rows->empty());
  SearchResult result;
  result.request = frame->inputs.search_request;
  result.matches = std::make_shared<const std::vector<NodeKey>>(std::vector<NodeKey>{v.k(n.report)});
  v.app.search_results = result;
  EXPECT_EQ(list_rows(*v.frame()).rows, result.matches);
  v.app.sort_descending = !v.app.sort_descending;
  EXPECT_TRUE(list_rows(*v.frame()).rows->empty());
}

TEST(ListRows, AWorkerBuildsLargeListsWhileTheLastRowsStay) {
  Views v;
  v.app.view_mode = ViewMode::List;
  auto worker = std::make_unique<ListRowsWorker>();
  auto built = [&] {
    // A bound in time, not in polls: on a loaded machine a poll may take
    // much longer than its millisecond of sleep.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      ListRows r = list_rows(*v.frame(), worker.get(), nullptr, 0);
      if (!r.pending) return r;
      std::this_thread::sleep_for(1ms);
    }
    return ListRows{};
  };
  ListRows first = list_rows(*v.frame(), worker.get(), nullptr, 0);
  EXPECT_TRUE(first.pending);
  EXPECT_TRUE(first.rows->empty());  // nothing finished yet
  ListRows size_order = built();
  ASSERT_TRUE(size_order.rows);
  EXPECT_EQ(*size_order.rows, *list_rows(*v.frame()).rows);  // the same list as built at once
  // Another order (the column header clears the cache): the size order
  // stays on screen until the name order arrives.
  v.app.sort_column = TreeColumnKind::Name;
  v.app.node_list_cache->clear();
  ListRows meanwhile = list_rows(*v.frame(), worker.get(), nullptr, 0);
  if (meanwhile.pending) {
    EXPECT_EQ(meanwhile.rows, size_order.rows);
  }
  const std::vector<NodeKey> size_keys = *size_order.rows;
  const NodeKey* size_storage = size_order.rows->data();
  std::weak_ptr<const std::vector<NodeKey>> replaced = size_order.rows;
  size_order.rows.reset();
  meanwhile.rows.reset();
  ListRows name_order = built();
  ASSERT_TRUE(name_order.rows);
  EXPECT_NE(*name_order.rows, size_keys);
  // The replaced list is freed by the reaper, not by this thread; its
  // storage is kept for the next build.
  const auto freed_by = std::chrono::steady_clock::now() + 20s;
  while (worker->reaper().freed() == 0 && std::chrono::steady_clock::now() < freed_by) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(worker->reaper().freed(), 1u);
  EXPECT_TRUE(replaced.expired());
  v.app.sort_column = TreeColumnKind::Modified;
  v.app.node_list_cache->clear();
  list_rows(*v.frame(), worker.get(), nullptr, 0);
  ListRows modified_order = built();
  ASSERT_TRUE(modified_order.rows);
  EXPECT_EQ(modified_order.rows->data(), size_storage);
  EXPECT_EQ(*modified_order.rows, *list_rows(*v.frame()).rows);
  // A newer order cancels a running build; closing joins the threads.
  v.app.sort_descending = false;
  list_rows(*v.frame(), worker.get(), nullptr, 0);
  v.app.sort_descending = true;
  list_rows(*v.frame(), worker.get(), nullptr, 0);
  worker.reset();
}

TEST(ListRows, TheWorkerFindsTheFocusedRowElseTheFirst) {
  Views v;
  const Nodes& n = v.n;
  v.app.view_mode = ViewMode::List;
  auto worker = std::make_unique<ListRowsWorker>();
  auto arrived = [&](std::optional<NodeKey> focused) {
    for (int i = 0; i < 2000; ++i) {
      ListRows r = list_rows(*v.frame(), worker.get(), nullptr, 0, focused);
      if (!r.pending) return r;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no list built";
    return ListRows{};
  };
  struct Case {
    TreeColumnKind column;
    NodeId focused;
    std::optional<NodeId> expected;  // the focused node; none: the first row
  } cases[] = {
      {TreeColumnKind::Name, n.report, n.report},
      {TreeColumnKind::Size, n.readme, n.readme},
      {TreeColumnKind::Name, n.secret, std::nullopt},  // hidden: not listed, nor its folder's row taken
  };
  for (const Case& c : cases) {
    v.app.sort_column = c.column;
    v.app.node_list_cache->clear();
    ListRows r = arrived(v.k(c.focused));
    ASSERT_TRUE(r.rows);
    ASSERT_TRUE(r.focus_row);
    ASSERT_FALSE(r.rows->empty());
    const NodeKey expected = c.expected ? v.k(*c.expected) : r.rows->front();
    EXPECT_EQ(r.focus_row->first, expected);
    ASSERT_LT(r.focus_row->second, r.rows->size());
    EXPECT_EQ((*r.rows)[r.focus_row->second], expected);
    if (!c.expected) {
      EXPECT_EQ(r.focus_row->second, 0u);
    }
    // Later frames answer from the cache, without a place to apply again.
    EXPECT_FALSE(list_rows(*v.frame(), worker.get(), nullptr, 0, v.k(c.focused)).focus_row);
  }
  // A focus that moved while the list was built is not answered.
  v.app.sort_descending = !v.app.sort_descending;
  v.app.node_list_cache->clear();
  list_rows(*v.frame(), worker.get(), nullptr, 0, v.k(n.report));
  EXPECT_FALSE(arrived(v.k(n.readme)).focus_row);
}

// The tree view's own state and worker over the Views' frames (each frame
// releases the cached rows when the order changed, as the view's do).
struct TreeWorkerView : Views {
  explicit TreeWorkerView(int locations = 1) : Views(locations) {}
  std::unique_ptr<TreeRowsWorker> worker = std::make_unique<TreeRowsWorker>();
  uint64_t worker_nodes = 0;  // every build on the worker
  std::vector<std::shared_ptr<const FlatRows<NodeKey>>> seen;  // every rows answered
  TreeRows step() {
    TreeRows r = worker->rows(*frame(), app.tree_table, nullptr, worker_nodes);
    seen.push_back(r.rows);
    return r;
  }
  TreeRows built() {
    for (int i = 0; i < 5000; ++i) {
      TreeRows r = step();
      if (!r.pending) return r;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no rows built";
    return TreeRows{};
  }
  // The rows as built at once for the current settings and expansion.
  std::vector<NodeKey> at_once() { return *build_tree_rows(*frame(), app.tree_table).keys; }
  // Waits for the spares made in the background after rows of `n` nodes:
  // all three, since they are made one after the other.
  void wait_for_spares(size_t n) const {
    const TreeRowStorage& s = worker->storage();
    for (int i = 0; i < 5000 && (s.scratch->spare_capacity() < 3 * n || s.rows->spare_capacity() < n ||
                                 s.keys->spare_capacity() < n);
         ++i)
      std::this_thread::sleep_for(1ms);
  }
};

TEST(TreeRowsWorker, LargeTreesAreBuiltOnTheWorkerWhileTheLastRowsStay) {
  TreeWorkerView v;
  const Nodes& n = v.n;
  TreeRows first = v.step();
  EXPECT_TRUE(first.pending);
  EXPECT_TRUE(first.rows->empty());  // nothing finished yet
  TreeRows size_order = v.built();
  ASSERT_TRUE(size_order.rows);
  EXPECT_EQ(v.app.tree_table.cached_rows, size_order.rows);  // put into the state
  EXPECT_EQ(*size_order.rows->keys, v.at_once());
  EXPECT_FALSE(v.worker->running());
  // A toggle: the last rows stay until the new ones arrive.
  v.app.tree_table.set_expanded(v.k(n.docs), 1);
  TreeRows meanwhile = v.step();
  if (meanwhile.pending) {
    EXPECT_EQ(meanwhile.rows, size_order.rows);
  }
  TreeRows expanded = v.built();
  EXPECT_EQ(*expanded.rows->keys, v.at_once());
  EXPECT_EQ(ids(*expanded.rows->keys),
            (std::vector<NodeId>{kRootId, n.docs, n.report, n.readme, n.pkg, n.err, n.files_only}));
  // The same rows are answered from the state without another build.
  EXPECT_EQ(v.step().rows, expanded.rows);
  EXPECT_FALSE(v.worker->running());
}

TEST(TreeRowsWorker, ReplacedRowsAreFreedOffTheInterfaceThread) {
  TreeWorkerView v;
  // Frames that keep no rows of their own.
  auto built = [&] {
    for (int i = 0; i < 5000; ++i) {
      if (!v.worker->rows(*v.frame(), v.app.tree_table, nullptr, 0).pending) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  ASSERT_TRUE(built());
  // The spare made after these first rows (a test below) is in place first.
  const size_t n = v.app.tree_table.cached_rows->size();
  v.wait_for_spares(n);
  std::weak_ptr<const FlatRows<NodeKey>> size_order = v.app.tree_table.cached_rows;
  const FlatRow<NodeKey>* size_rows = v.app.tree_table.cached_rows->rows.data();
  const NodeKey* size_keys = v.app.tree_table.cached_rows->keys->data();
  v.app.sort_column = TreeColumnKind::Name;
  ASSERT_TRUE(built());
  for (int i = 0; i < 5000 && v.worker->reaper().freed() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(v.worker->reaper().freed(), 1u);
  EXPECT_TRUE(size_order.expired());
  // Their storage is kept, and the next build fills it instead of fresh memory.
  v.app.sort_column = TreeColumnKind::Modified;
  ASSERT_TRUE(built());
  EXPECT_EQ(v.app.tree_table.cached_rows->rows.data(), size_rows);
  EXPECT_EQ(v.app.tree_table.cached_rows->keys->data(), size_keys);
  EXPECT_EQ(*v.app.tree_table.cached_rows->keys, v.at_once());
}

TEST(TreeRowsWorker, AfterLargerRowsTheNextBuildFillsASpareMadeInTheBackground) {
  TreeWorkerView v;
  const size_t n = v.built().rows->size();
  ASSERT_GT(n, 1u);
  const TreeRowStorage& storage = v.worker->storage();
  v.wait_for_spares(n);
  EXPECT_GE(storage.rows->spare_capacity(), n);
  EXPECT_GE(storage.keys->spare_capacity(), n);
  EXPECT_GE(storage.scratch->spare_capacity(), 3 * n);
  // Where the spares are (taken and handed back: the same storage).
  std::vector<FlatRow<NodeKey>> rows = storage.rows->take();
  std::vector<NodeKey> keys = storage.keys->take();
  const FlatRow<NodeKey>* spare_rows = rows.data();
  const NodeKey* spare_keys = keys.data();
  storage.rows->give(std::move(rows));
  storage.keys->give(std::move(keys));
  // The next build, a reorder of the same rows, fills them.
  v.app.sort_column = TreeColumnKind::Name;
  v.app.sort_descending = false;
  TreeRows named = v.built();
  EXPECT_EQ(named.rows->rows.data(), spare_rows);
  EXPECT_EQ(named.rows->keys->data(), spare_keys);
  EXPECT_EQ(*named.rows->keys, v.at_once());
}

TEST(TreeRowsWorker, AnOrderChangeReordersTheLastRowsUnlessTheExpansionChangedToo) {
  TreeWorkerView v;
  const Nodes& n = v.n;
  v.built();
  // The order alone.
  v.app.sort_column = TreeColumnKind::Name;
  v.app.sort_descending = false;
  EXPECT_EQ(*v.built().rows->keys, v.at_once());
  // The order and, in the same frame, a folder opened in the same map
  // object (nothing else holds it): the last rows no longer fit.
  v.app.sort_column = TreeColumnKind::Modified;
  v.app.sort_descending = true;
  const void* map = v.app.tree_table.expanded.get();
  v.app.tree_table.set_expanded(v.k(n.docs), 1);
  EXPECT_EQ(v.app.tree_table.expanded.get(), map);
  TreeRows rows = v.built();
  EXPECT_EQ(*rows.rows->keys, v.at_once());
  EXPECT_NE(std::find(rows.rows->keys->begin(), rows.rows->keys->end(), v.k(n.report)), rows.rows->keys->end());
}

TEST(TreeRowsWorker, ASupersededBuildIsNeverShown) {
  TreeWorkerView v;
  TreeRows size_order = v.built();
  v.seen.clear();
  // Name order, then at once the modified order: the name build is cancelled.
  v.app.sort_column = TreeColumnKind::Name;
  v.app.sort_descending = false;
  v.step();
  v.app.sort_column = TreeColumnKind::Files;
  v.app.sort_descending = true;
  TreeRows files_order = v.built();
  EXPECT_EQ(*files_order.rows->keys, v.at_once());
  for (const auto& rows : v.seen)
    EXPECT_TRUE(rows == size_order.rows || rows == files_order.rows);  // nothing in between
  // Closing with a build running joins it.
  v.app.sort_descending = false;
  v.step();
  v.worker.reset();
}

TEST(TreeRowsWorker, AQueuedExpansionIsAppliedOnce) {
  for (uint64_t worker_nodes : {uint64_t{0}, kTreeWorkerNodes}) {
    SCOPED_TRACE(worker_nodes);
    TreeWorkerView v;
    v.worker_nodes = worker_nodes;
    const Nodes& n = v.n;
    v.built();
    TreeRowsWorker& worker = v.app.state.get_or_create<TreeRowsWorker>();  // where the request queues
    request_subtree_expansion(v.app, *v.frame(), {v.k(kRootId)}, 1, worker_nodes);
    EXPECT_TRUE(v.app.tree_state_replaced);
    EXPECT_FALSE(v.app.tree_table.cached_rows);
    EXPECT_EQ(worker.has_queued(), worker_nodes == 0);  // small trees at once
    TreeRows all;
    for (int i = 0; i < 5000; ++i) {
      all = worker.rows(*v.frame(), v.app.tree_table, nullptr, worker_nodes);
      if (!all.pending) break;
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(all.pending);
    EXPECT_FALSE(worker.has_queued());
    // The map the worker made is the state's; the rows follow it.
    EXPECT_EQ(v.app.tree_table.expansion(v.k(n.docs), 0), 1);
    EXPECT_EQ(v.app.tree_table.expansion(v.k(n.err), 0), 1);
    EXPECT_FALSE(v.app.tree_table.stored_expansion(v.k(n.hidden_dir)));
    EXPECT_EQ(*all.rows->keys, v.at_once());
    // Applied once: a later collapse holds.
    v.app.tree_table.set_expanded(v.k(n.docs), 0);
    TreeRows after;
    for (int i = 0; i < 5000; ++i) {
      after = worker.rows(*v.frame(), v.app.tree_table, nullptr, worker_nodes);
      if (!after.pending) break;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(v.app.tree_table.expansion(v.k(n.docs), 1), 0);
    EXPECT_EQ(std::count(after.rows->keys->begin(), after.rows->keys->end(), v.k(n.report)), 0);
    // A collapse of everything queued behind an expansion wins.
    request_subtree_expansion(v.app, *v.frame(), {v.k(kRootId)}, 1, worker_nodes);
    request_subtree_expansion(v.app, *v.frame(), {v.k(kRootId)}, 0, worker_nodes);
    for (int i = 0; i < 5000; ++i) {
      if (!worker.rows(*v.frame(), v.app.tree_table, nullptr, worker_nodes).pending) break;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ids(*v.app.tree_table.cached_rows->keys), (std::vector<NodeId>{kRootId}));
  }
}

TEST(TreeRowsWorker, AnExpandAllOfRootsGivesTheMapAndRowsOfOneAppliedBeforeTheBuild) {
  // The rows are built beside the walk that fills the map: they must be
  // those of the map it leaves, whatever the filters hide.
  struct Case {
    const char* what;
    void (*set)(RenderContext&);
    std::vector<uint16_t> slots;  // whose roots are expanded
    bool docs = false;            // docs of the first slot instead: no root, the map goes first
  };
  const Case cases[] = {
      {"defaults, one of two roots", [](RenderContext&) {}, {0}},
      {"hidden and package contents shown, both roots",
       [](RenderContext& a) {
         a.show_hidden_files = true;
         a.show_package_contents = true;
       },
       {0, 1}},
      {"a group filter, the second root", [](RenderContext& a) { a.group_filter = GroupFilter::extension("txt"); },
       {1}},
      {"files off", [](RenderContext& a) { a.show_files = false; }, {0}},
      {"a folder", [](RenderContext&) {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeWorkerView v(2);
    const Nodes& n = v.n;
    c.set(v.app);
    // A map with collapsed and expanded folders in both snapshots.
    v.app.tree_table.set_expanded(v.k(n.docs), 0);
    v.app.tree_table.set_expanded(v.k(n.err, 1), 1);
    v.app.tree_table.set_expanded(v.k(n.hidden_dir, 1), 1);
    v.built();
    std::vector<NodeKey> roots;
    for (uint16_t slot : c.slots) roots.push_back(v.k(kRootId, slot));
    if (c.docs) roots.push_back(v.k(n.docs));
    TreeState reference;
    reference.expanded = std::make_shared<TreeState::ExpandedMap>(*v.app.tree_table.expanded);
    for (const NodeKey& root : roots) expand_subtree_rows(*v.frame(), reference, root, 1);
    v.worker->queue_expansion(roots, 1);
    TreeRows rows = v.built();
    EXPECT_EQ(*v.app.tree_table.expanded, *reference.expanded);
    EXPECT_EQ(rows.rows->rows, build_tree_rows(*v.frame(), reference).rows);
  }
}

}  // namespace
}  // namespace qv
