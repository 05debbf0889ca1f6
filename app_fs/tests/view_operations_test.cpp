// The view-model operations: selections, the tree reveal from a chart,
// the treemap zooms with a fake cell lookup, and the reset after the open
// snapshots changed.

#include <gtest/gtest.h>

#include "app_fs/session/session.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;

const MonotonicTime t0 = MonotonicTime{} + 100s;
constexpr ChartRect area{0, 0, 100, 100};

struct Zoom {
  RenderContext app;
  SnapshotHandle handle;
  NodeId a, ab, abc;
  std::shared_ptr<ViewFrame> frame;
  std::vector<NodeId> asked;  // the targets the lookup was asked for
  bool has_cell = true;
  TreemapCellLookup lookup = [this](const ViewNodeMap& chart, NodeId root, ChartRect, NodeId target) {
    asked.push_back(target);
    EXPECT_TRUE(chart.contains(root));
    return has_cell ? std::optional<ChartRect>(ChartRect{1, 2, 3, 4}) : std::nullopt;
  };
  Zoom() {
    auto s = std::make_unique<Snapshot>("/r");
    abc = file(*s, "a/b/c", 10);
    ab = s->node(abc).parent;
    a = s->node(ab).parent;
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({4, handle, "/r"});
    app.view_mode = ViewMode::TreeMap;
    frame = build_view_frame(app, 4, std::chrono::steady_clock::now() + 100ms);
  }
};

TEST(ZoomTreemap, InStoresATransitionAndIgnoresASecondZoom) {
  Zoom z;
  zoom_treemap_in(z.app, *z.frame, kRootId, z.a, std::nullopt, area, t0, z.lookup);
  ASSERT_TRUE(z.app.treemap_zoom);
  EXPECT_EQ(z.app.treemap_zoom->direction, 0);
  EXPECT_EQ(z.app.treemap_zoom->from_root, kRootId);
  EXPECT_EQ(z.app.treemap_zoom->to_root, z.a);
  EXPECT_EQ(z.app.treemap_zoom->cell, (ChartRect{1, 2, 3, 4}));
  EXPECT_FALSE(ViewNodeCache::is_animating(z.app.treemap_zoom->to_chart, t0));
  EXPECT_EQ(z.app.chart_focus, z.a);
  EXPECT_EQ(z.app.tree_focus, (NodeKey{z.a, 4}));
  // While it runs a second zoom in does nothing.
  zoom_treemap_in(z.app, *z.frame, z.a, z.ab, std::nullopt, area, t0, z.lookup);
  EXPECT_EQ(z.app.chart_focus, z.a);
  // A known cell needs no lookup; no cell: focus and selection move without a transition.
  z.app.treemap_zoom.reset();
  z.asked.clear();
  zoom_treemap_in(z.app, *z.frame, z.a, z.ab, ChartRect{0, 0, 1, 1}, area, t0, z.lookup);
  EXPECT_TRUE(z.asked.empty());
  z.app.treemap_zoom.reset();
  z.has_cell = false;
  zoom_treemap_in(z.app, *z.frame, z.ab, z.abc, std::nullopt, area, t0, z.lookup);
  EXPECT_FALSE(z.app.treemap_zoom);
  EXPECT_EQ(z.app.chart_focus, z.abc);
}

TEST(ZoomTreemap, OutCompletesARunningZoomFirst) {
  Zoom z;
  zoom_treemap_in(z.app, *z.frame, z.a, z.ab, std::nullopt, area, t0, z.lookup);
  // Out while zooming in from a to a/b: jump to a/b, then out to a.
  zoom_treemap_out(z.app, *z.frame, z.ab, area, t0 + 10ms, z.lookup);
  ASSERT_TRUE(z.app.treemap_zoom);
  EXPECT_EQ(z.app.treemap_zoom->direction, 1);
  EXPECT_EQ(z.app.treemap_zoom->from_root, z.ab);
  EXPECT_EQ(z.app.treemap_zoom->to_root, z.a);
  EXPECT_EQ(z.app.chart_focus, z.a);
  EXPECT_EQ(z.app.tree_focus, (NodeKey{z.ab, 4}));  // the folder just left stays selected
  // Out from a, whose parent is the root: no chart focus left.
  z.app.treemap_zoom.reset();
  z.has_cell = false;
  zoom_treemap_out(z.app, *z.frame, z.a, area, t0, z.lookup);
  EXPECT_FALSE(z.app.chart_focus);
  EXPECT_EQ(z.app.tree_focus, (NodeKey{z.a, 4}));
  EXPECT_FALSE(z.app.treemap_zoom);
  // At the root only a running transition is finished.
  z.app.treemap_zoom = TreemapTransition{t0, {}, {}, {}, kRootId, z.a, 0};
  zoom_treemap_out(z.app, *z.frame, kRootId, area, t0, z.lookup);
  z.asked.clear();
  z.app.treemap_zoom.reset();
  zoom_treemap_out(z.app, *z.frame, kRootId, area, t0, z.lookup);
  EXPECT_TRUE(z.asked.empty());
  EXPECT_FALSE(z.app.treemap_zoom);
}

TEST(ViewOperations, SelectionsAndTheTreeReveal) {
  RenderContext app;
  select_node(app, 2, 7);
  EXPECT_EQ(app.tree_focus, (NodeKey{7, 2}));
  EXPECT_EQ(app.tree_table.focused, (NodeKey{7, 2}));
  select_node_with_focus(app, 5, 6, 1);
  EXPECT_EQ(app.chart_focus, 5u);
  EXPECT_EQ(app.tree_focus, (NodeKey{6, 1}));
  select_node_keep_focus(app, 8, 1, std::nullopt, true);
  EXPECT_EQ(app.chart_focus, 5u);
  select_node_keep_focus(app, 8, 1, std::nullopt, false);
  EXPECT_FALSE(app.chart_focus);

  app.view_mode = ViewMode::RingChart;
  TreeTableState<NodeKey, NodeKeyHash> state = app.tree_table;
  state.set_expanded(NodeKey{3, 1}, 1);
  state.focus(NodeKey{9, 1});
  state.request_scroll(kScrollCentre);
  replace_navigation(app, state);
  EXPECT_EQ(app.view_mode, ViewMode::Tree);
  EXPECT_EQ(app.tree_focus, (NodeKey{9, 1}));
  EXPECT_EQ(app.tree_table.expansion(NodeKey{3, 1}, 0), 1);
  EXPECT_EQ(app.tree_table.scroll_alignment, kScrollCentre);
  EXPECT_TRUE(app.tree_state_replaced);
}

TEST(ViewOperations, DropClosedSnapshotsResetsTheViewState) {
  Zoom z;
  RenderContext& app = z.app;
  zoom_treemap_in(app, *z.frame, kRootId, z.a, std::nullopt, area, t0, z.lookup);
  app.selection.replace(MarkMap{{NodeKey{z.a, 4}, 1}});
  app.tree_table.set_expanded(NodeKey{z.a, 4}, 1);
  app.view_root = NodeKey{z.a, 4};
  app.tree_refresh[0] = true;
  app.skip_chart_animation = true;
  const uint64_t generation = app.snapshot_generation;
  drop_closed_snapshots(app);
  EXPECT_EQ(app.snapshot_generation, generation + 1);
  EXPECT_TRUE(app.selection.marks->empty());
  EXPECT_FALSE(app.tree_focus);
  EXPECT_FALSE(app.chart_focus);
  EXPECT_FALSE(app.view_root);
  EXPECT_FALSE(app.treemap_zoom);
  EXPECT_FALSE(app.tree_refresh[0]);
  EXPECT_FALSE(app.skip_chart_animation);
  EXPECT_TRUE(app.tree_table.expanded->empty());
  EXPECT_TRUE(app.view_node_cache.empty());
  // The next chart refresh starts from an empty cache.
  auto frame = build_view_frame(app, 4, std::chrono::steady_clock::now() + 100ms);
  ASSERT_TRUE(frame);
  EXPECT_EQ(app.view_node_cache.last_reason(), ViewCacheRebuildReason::Empty);
}

}  // namespace
}  // namespace qv
