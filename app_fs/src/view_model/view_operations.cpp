/*
 * Moves the tree focus, chart focus and view settings held in RenderContext, and sets up the
 * treemap zooms. The selecting functions go through focus_row, which keeps tree_focus equal to the
 * table's own focus, and end in finish_update, which drops the cached node list before asking for
 * a repaint. A zoom builds two settled charts from the frame's snapshot and leaves them in
 * app.treemap_zoom, while the focus moves at once without waiting for the animation.
 */
#include "app_fs/view_model/view_operations.hpp"

#include "app_fs/app/transitions.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

void finish_update(RenderContext& app) {
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

void focus_row(RenderContext& app, NodeKey key) {
  app.tree_focus = key;
  app.tree_table.focus(key);
}

// The root is expressed as an empty chart focus, so zooming out to the top leaves chart_focus
// unset instead of holding kRootId.
std::optional<NodeId> focus_of(NodeId node) { return node == kRootId ? std::nullopt : std::optional<NodeId>(node); }

}  // namespace

void select_node(RenderContext& app, uint16_t slot, NodeId node) {
  focus_row(app, NodeKey{node, slot});
  finish_update(app);
}

void reveal_node(RenderContext& app, NodeKey key, uint32_t display_flags) {
  if (app.column_mode == ColumnMode::Search) reset_search(app);
  request_view_transition(app, ViewMode::Tree);
  focus_row(app, key);
  app.show_files = true;
  app.search_show_folders = true;
  app.search_errors_only = false;
  // These two settings are only ever switched on here, and only when the node's flags call for it,
  // so revealing an ordinary node leaves them as they were.
  if (display_flags & kHiddenMask) app.show_hidden_files = true;
  if (display_flags & flag::INSIDE_COLLAPSED) app.show_package_contents = true;
  app.search_field_focus_request = false;
  app.tree_refresh[1] = true;
  app.tree_refresh[0] = true;
  app.tree_table.request_scroll(kScrollCentre);
  finish_update(app);
}

void replace_navigation(RenderContext& app, TreeTableState<NodeKey, NodeKeyHash> state) {
  // The focus has to be copied before the move below, which leaves state with unspecified
  // contents.
  app.tree_focus = state.focused;
  app.tree_table = std::move(state);
  app.tree_state_replaced = true;
  app.view_mode = ViewMode::Tree;
  finish_update(app);
}

void select_node_with_focus(RenderContext& app, NodeId focus, NodeId node, uint16_t slot) {
  app.chart_focus = focus;
  focus_row(app, NodeKey{node, slot});
  finish_update(app);
}

void select_node_keep_focus(RenderContext& app, NodeId node, uint16_t slot, std::optional<NodeId> focus,
                            bool keep_focus) {
  focus_row(app, NodeKey{node, slot});
  if (!keep_focus) app.chart_focus = focus;
  finish_update(app);
}

ViewNodeMap settled_chart(const ViewFrame& frame, bool show_files, NodeId root, MonotonicTime now) {
  const ViewInputs& in = frame.inputs;
  ViewNodeMap chart = build_view_node_data(*frame.primary, in.column_mode, show_files, in.show_package_contents,
                                           in.color_mode, root, in.show_allocated_size, in.group_filter, now);
  // With equal start and end sizes the chart has no size change of its own left to play during the
  // zoom.
  for (auto& [id, e] : chart) e.from_size = e.to_size;
  return chart;
}

void zoom_treemap_in(RenderContext& app, const ViewFrame& frame, NodeId current, NodeId target,
                     std::optional<ChartRect> known_cell, ChartRect area, MonotonicTime now,
                     const TreemapCellLookup& find_cell) {
  // A zoom in is ignored while another zoom runs, whereas zoom_treemap_out cuts the running one
  // short.
  if (app.treemap_zoom) return;
  ViewNodeMap from = settled_chart(frame, app.show_files, current, now);
  std::optional<ChartRect> cell = known_cell;
  if (!cell && find_cell) cell = find_cell(from, current, area, target);
  if (cell) {
    TreemapTransition t;
    t.start = now;
    t.from_chart = std::move(from);
    t.to_chart = settled_chart(frame, app.show_files, target, now);
    t.cell = *cell;
    t.from_root = current;
    t.to_root = target;
    t.direction = 0;
    app.treemap_zoom = std::move(t);
  }
  app.chart_focus = target;
  focus_row(app, NodeKey{target, frame.primary_slot});
  finish_update(app);
}

void zoom_treemap_out(RenderContext& app, const ViewFrame& frame, NodeId current, ChartRect area, MonotonicTime now,
                      const TreemapCellLookup& find_cell) {
  const uint16_t slot = frame.primary_slot;
  if (app.treemap_zoom) {
    TreemapTransition running = std::move(*app.treemap_zoom);
    app.treemap_zoom.reset();
    app.chart_focus = focus_of(running.to_root);
    // The focused row is the child end of the interrupted zoom: going out from 9 to its parent 5
    // (direction 1) focuses 9, going in from 5 to 9 (direction 0) focuses 9 too.
    focus_row(app, NodeKey{running.direction == 1 ? running.from_root : running.to_root, slot});
    finish_update(app);
    // The next step starts where the interrupted zoom was heading, so a second zoom out during 9
    // to 5 continues from 5 to its parent.
    current = running.to_root;
  }
  const Snapshot& s = *frame.primary;
  if (!s.contains(current)) return;
  const NodeId parent = s.node(current).parent;
  // The node that is its own parent is the top, and there is nothing further out.
  if (parent == current) return;
  // The parent's chart is built first because the cell of current is looked up in it. Without a
  // cell the zoom is skipped and only the focus changes.
  ViewNodeMap to = settled_chart(frame, app.show_files, parent, now);
  std::optional<ChartRect> cell;
  if (find_cell) cell = find_cell(to, parent, area, current);
  if (!cell) {
    app.chart_focus = focus_of(parent);
    focus_row(app, NodeKey{current, slot});
    app.treemap_zoom.reset();
    finish_update(app);
    return;
  }
  TreemapTransition t;
  t.start = now;
  t.from_chart = settled_chart(frame, app.show_files, current, now);
  t.to_chart = std::move(to);
  t.cell = *cell;
  t.from_root = current;
  t.to_root = parent;
  t.direction = 1;
  app.treemap_zoom = std::move(t);
  app.chart_focus = focus_of(parent);
  focus_row(app, NodeKey{current, slot});
  finish_update(app);
}

}  // namespace qv
