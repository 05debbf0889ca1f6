/*
 * Checks the values a new RenderContext starts with, then that focus_node moves both focus fields,
 * empties the shared list cache and asks a counting requester for a frame.
 */
#include "app_fs/render_context.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

// Counts immediate requests in now; delayed ones are dropped, so they can't satisfy the count.
struct CountingRepaint final : RepaintRequester {
  int now = 0;
  void request_repaint() override { ++now; }
  void request_repaint_after(std::chrono::nanoseconds) override {}
};

// A non-empty cache entry without the row type: the cache only holds it.
std::shared_ptr<const NodeRowList> some_rows() {
  // The result shares ownership of the int and only borrows its address as a row list: it is
  // non-null, but must never be dereferenced.
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<const NodeRowList>(owner, reinterpret_cast<const NodeRowList*>(owner.get()));
}

TEST(RenderContext, FreshRecordHoldsTheInitialValues) {
  RenderContext app;
  EXPECT_EQ(app.view_mode, ViewMode::Tree);
  EXPECT_EQ(app.column_mode, ColumnMode::Size);
  EXPECT_EQ(app.palette_mode, PaletteMode::Folder);
  EXPECT_EQ(app.sort_column, TreeColumnKind::Size);
  EXPECT_TRUE(app.sort_descending);
  EXPECT_FALSE(app.show_drives_panel);
  EXPECT_FALSE(app.show_grouping_panel);
  EXPECT_TRUE(app.show_categories);
  EXPECT_TRUE(app.size_base_1000);
  EXPECT_EQ(app.ui_language, "system");
  EXPECT_EQ(app.auto_save, AutoSave{});
  EXPECT_EQ(app.file_operation_marker, no_file_operation);
  EXPECT_FALSE(app.has_snapshot());
  EXPECT_FALSE(app.last_snapshot_path.has_value());
  ASSERT_NE(app.node_list_cache, nullptr);
  EXPECT_TRUE(app.node_list_cache->empty());
  app.repaint->request_repaint();  // the default requester is inert
}

TEST(RenderContext, FocusNodeSetsFocusClearsTheListCacheAndRepaints) {
  RenderContext app;
  auto repaint = std::make_shared<CountingRepaint>();
  app.repaint = repaint;
  struct Case {
    NodeId node;
    std::optional<NodeId> chart_focus;
  };
  // Node 0 empties chart_focus while tree_focus still takes it. Running it second also shows that
  // the 12 left by the first case is cleared.
  for (const Case c : {Case{12, 12}, Case{0, std::nullopt}}) {
    app.node_list_cache->set_rows(some_rows());
    app.focus_node(c.node, 3);
    EXPECT_EQ(app.tree_focus, (NodeKey{c.node, 3}));
    EXPECT_EQ(app.chart_focus, c.chart_focus);
    EXPECT_TRUE(app.node_list_cache->empty());
  }
  EXPECT_EQ(repaint->now, 2);
}

}  // namespace
}  // namespace qv
