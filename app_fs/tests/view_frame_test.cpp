// The per-frame view record: ViewInputs' derived settings, the locks and
// totals of refresh_source_views, the release of the tree rows by their
// key, the chart cache's one-shot flag and the clean-up of marks.

#include <gtest/gtest.h>

#include <thread>

#include "app_fs/view_model/view_frame.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

// The deadline is taken afresh at each call, 100 ms ahead, so a slow earlier step in a test does
// not use up the time of the next frame.
MonotonicTime soon() { return std::chrono::steady_clock::now() + 100ms; }

// The handles share their snapshots with the session, so a test can lock or change a tree from
// outside while the session still shows it.
struct Open {
  RenderContext app;
  SnapshotHandle first, second;
  Open() {
    auto a = std::make_unique<Snapshot>("/a");
    file(*a, "dir/f", 100);
    file(*a, "dir/g", 50);
    file(*a, "top", 10);
    first = SnapshotHandle(std::move(a));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, first, "/a"});
    app.session.snapshots->active = 0;
    app.session.snapshots->next_source = 1;
  }
  // The first source stays the active one; frames built before this call do not hold the new root.
  void add_second() {
    auto b = std::make_unique<Snapshot>("/b");
    file(*b, "x", 1000);
    second = SnapshotHandle(std::move(b));
    app.session.snapshots->insert({1, second, "/b"});
    app.session.snapshots->next_source = 2;
  }
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(app, 0, soon()); }
};

TEST(ViewInputs, DerivedSettings) {
  RenderContext app;
  app.view_mode = ViewMode::DuplicateFinder;
  app.column_mode = ColumnMode::Files;
  // The duplicate finder turns the Files column mode into Size, but lets Search through.
  EXPECT_EQ(ViewInputs::clone(app).column_mode, ColumnMode::Size);
  app.column_mode = ColumnMode::Search;
  EXPECT_EQ(ViewInputs::clone(app).column_mode, ColumnMode::Search);
  EXPECT_EQ(ViewInputs::clone(app).effective_view_mode(), ViewMode::DuplicateFinder);
  app.view_mode = ViewMode::Tree;
  // With the Search column mode the tree is shown as a list, while the duplicate finder above
  // keeps its own mode.
  EXPECT_EQ(ViewInputs::clone(app).effective_view_mode(), ViewMode::List);

  struct Case {
    std::optional<std::string> text;
    bool match_path;
  };
  // One slash of either kind in the text is enough to match against whole paths; no text at all
  // counts as no slash.
  for (const Case& c : {Case{"a/b", true}, Case{"a\\b", true}, Case{"ab", false}, Case{std::nullopt, false}}) {
    app.search_text = c.text;
    EXPECT_EQ(ViewInputs::clone(app).match_path, c.match_path) << c.text.value_or("none");
  }
  app.search_show_folders = false;
  app.search_errors_only = true;
  EXPECT_FALSE(ViewInputs::clone(app).show_folders);
  EXPECT_TRUE(ViewInputs::clone(app).errors_only);
  app.column_mode = ColumnMode::Size;
  // Both search settings still stand in the app at this point. Outside Search the clone puts the
  // plain values in their place, so a leftover search option cannot hide folders from the tree.
  EXPECT_TRUE(ViewInputs::clone(app).show_folders);
  EXPECT_FALSE(ViewInputs::clone(app).errors_only);
  EXPECT_FALSE(ViewInputs::clone(app).match_path);  // outside search the text does not count
}

TEST(RefreshSourceViews, TotalsCountEveryShownRootOutsideTheCharts) {
  Open o;
  o.add_second();
  auto frame = o.frame();
  ASSERT_TRUE(frame);
  uint64_t first_size = 0, second_size = 0;
  {
    auto a = o.first.read();
    auto b = o.second.read();
    first_size = (*a)->node(kRootId).size;  // folders hold allocated shares
    second_size = (*b)->node(kRootId).size;
  }
  EXPECT_EQ(frame->sources.size(), 2u);
  EXPECT_EQ(frame->total, first_size + second_size);
  // Three files of /a and one of /b make 4. The only folder counted is dir, so the two roots
  // themselves are left out.
  EXPECT_EQ(frame->files, 4u);
  EXPECT_EQ(frame->folders, 1u);
  o.app.view_mode = ViewMode::TreeMap;
  frame = o.frame();
  // A chart draws one root, the active one, so the second source drops out of the size and the
  // file count.
  EXPECT_EQ(frame->total, first_size);
  EXPECT_EQ(frame->files, 3u);

  RenderContext empty;
  empty.session.snapshots.emplace();
  empty.session.snapshots->insert({0, SnapshotHandle::make("/e"), "/e"});
  frame = build_view_frame(empty, 0, soon());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->total, 0u);
  // The total is 0 here, yet the divisor is 1, which keeps a division by it defined.
  EXPECT_EQ(frame->divisor, 1u);
}

TEST(RefreshSourceViews, AHeldWriteLockGivesNoFrameAndKeepsTheCaches) {
  Open o;
  o.add_second();
  auto rows = std::make_shared<const FlatRows<NodeKey>>();
  // This frame comes before the rows are put in, so the roots and the sorting are already settled
  // and only the later call could release them.
  ASSERT_TRUE(o.frame());
  o.app.tree_table.cached_rows = rows;
  // The guard is held by the same thread that builds the frame, so the lock cannot come free
  // during the call. Only the 20 ms deadline ends the wait; a wait without limit would hang here.
  auto guard = o.second.write();
  ASSERT_TRUE(guard);
  EXPECT_FALSE(build_view_frame(o.app, 0, std::chrono::steady_clock::now() + 20ms));
  EXPECT_EQ(o.app.tree_table.cached_rows, rows);
}

TEST(RefreshSourceViews, TreeRowsAreReleasedOnceWhenTheRootsChange) {
  Open o;
  ASSERT_TRUE(o.frame());
  // The rows are empty because only the identity of the pointer is compared.
  auto rows = std::make_shared<const FlatRows<NodeKey>>();
  o.app.tree_table.cached_rows = rows;
  ASSERT_TRUE(o.frame());
  EXPECT_EQ(o.app.tree_table.cached_rows, rows);  // same key: kept
  o.add_second();
  auto frame = o.frame();
  EXPECT_FALSE(o.app.tree_table.cached_rows);
  // The frame's own copy of the inputs has to lose the rows as well, or it would still carry the
  // rows of the old roots.
  EXPECT_FALSE(frame->inputs.tree_table.cached_rows);
  o.app.tree_table.cached_rows = rows;
  ASSERT_TRUE(o.frame());
  // Rows put back under the new key stay: the release belongs to the change of key, not to each
  // frame with two roots.
  EXPECT_EQ(o.app.tree_table.cached_rows, rows);
  // The sort direction is part of the key too, since it changes the order of the rows.
  o.app.sort_descending = false;
  ASSERT_TRUE(o.frame());
  EXPECT_FALSE(o.app.tree_table.cached_rows);
}

TEST(RefreshSourceViews, TheChartCacheFollowsTheModeAndTheOneShotFlag) {
  Open o;
  o.app.view_mode = ViewMode::RingChart;
  o.app.skip_chart_animation = true;
  auto frame = o.frame();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->chart->empty());
  // Building the chart uses the flag up, so it settles this one map and a later change can animate
  // again.
  EXPECT_FALSE(o.app.skip_chart_animation);
  EXPECT_FALSE(ViewNodeCache::is_animating(*frame->chart, std::chrono::steady_clock::now()));
  EXPECT_FALSE(o.app.view_node_cache.empty());
  o.app.view_mode = ViewMode::Tree;
  frame = o.frame();
  EXPECT_TRUE(frame->chart->empty());
  // Leaving the chart mode empties the app's cache as well as the frame's chart.
  EXPECT_TRUE(o.app.view_node_cache.empty());
}

TEST(RefreshSourceViews, MarksOfVanishedNodesAndRedundantMarksGo) {
  Open o;
  NodeId dir, f, top;
  {
    auto r = o.first.read();
    dir = (*r)->children(kRootId)[0];
    f = (*r)->children(dir)[0];
    top = (*r)->children(kRootId)[1];
  }
  // The mark on dir already covers f, so f's own mark adds nothing.
  o.app.selection.replace(MarkMap{{NodeKey{dir, 0}, 1}, {NodeKey{f, 0}, 1}, {NodeKey{top, 0}, 1}});
  ASSERT_TRUE(o.frame());
  EXPECT_EQ(o.app.selection.marks->size(), 3u);  // f's mark is only redundant: nothing vanished yet
  {
    // The guard ends with the block. Were it still held, the next frame would run into its
    // deadline and come back empty, as in the test of the held write lock.
    auto w = o.first.write();
    (*w)->node_mut(top).flags |= flag::REMOVED;
    (*w)->record_mutation(top);
  }
  auto frame = o.frame();
  // The vanished top starts the clean-up, and the same pass then also drops the redundant mark on
  // f.
  EXPECT_EQ(o.app.selection.marks->marks(), (MarkMap{{NodeKey{dir, 0}, 1}}));
  EXPECT_EQ(frame->inputs.marks, o.app.selection.marks);
  // A lone exclusion is dropped; nothing is checked again while nothing changed.
  o.app.selection.replace(MarkMap{{NodeKey{f, 0}, 0}, {NodeKey{7777, 0}, 1}});
  // Node 7777 does not exist, which starts the clean-up; the exclusion of f has no marked folder
  // above it to take it out of, so nothing is left.
  ASSERT_TRUE(o.frame());
  EXPECT_TRUE(o.app.selection.marks->empty());
}

}  // namespace
}  // namespace qv
