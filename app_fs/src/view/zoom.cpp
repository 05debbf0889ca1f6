#include "app_fs/zoom.hpp"

#include "app_fs/transitions.hpp"

namespace qv {
namespace {

bool in_search(const RenderContext& app) { return app.column_mode == ColumnMode::Search; }
bool chart_view(ViewMode mode) { return mode == ViewMode::TreeMap || mode == ViewMode::RingChart; }

void focus_and_centre(RenderContext& app, NodeId node, uint16_t source) {
  app.tree_focus = NodeKey{node, source};
  app.tree_table.focus(NodeKey{node, source});
  app.tree_table.request_scroll(kScrollCentre);
  app.node_list_cache->clear();
}

}  // namespace

std::optional<NodeKey> zoom_out_target(const RenderContext& app) {
  if (!app.session.snapshots) return std::nullopt;
  std::optional<NodeKey> start;
  bool root_test = true;
  if (app.view_mode == ViewMode::DuplicateFinder || (app.view_mode == ViewMode::Tree && !in_search(app))) {
    start = app.tree_focus;
  } else if (app.view_mode == ViewMode::List || in_search(app)) {
    if (app.view_root) {
      start = app.view_root;
      root_test = false;
    } else {
      start = app.tree_focus;
    }
  } else if (app.chart_focus) {
    const auto preferred = app.tree_focus ? std::optional<uint16_t>(app.tree_focus->source) : std::nullopt;
    if (auto source = resolve_snapshot_source(preferred, app.session)) start = NodeKey{*app.chart_focus, *source};
  }
  if (!start) return std::nullopt;
  const SnapshotCollection::Entry* entry = app.session.snapshots->find(start->source);
  if (entry == nullptr) return std::nullopt;
  auto guard = entry->handle.try_read();
  if (!guard || !*guard || start->node >= (**guard)->node_count()) return std::nullopt;
  const NodeId parent = (**guard)->node(start->node).parent;
  if (root_test && parent == start->node) return std::nullopt;
  return NodeKey{parent, start->source};
}

bool zoom_out_one_level(RenderContext& app) {
  const std::optional<NodeKey> target = zoom_out_target(app);
  if (!target) return false;
  zoom_to_node(app, target->node, target->source);
  return true;
}

void zoom_to_node(RenderContext& app, NodeId node, uint16_t source) {
  if (app.view_mode == ViewMode::DuplicateFinder) {
    if (in_search(app)) reset_search(app);
    request_view_transition(app, ViewMode::Tree);
    focus_and_centre(app, node, source);
  } else if (chart_view(app.view_mode) && !in_search(app)) {
    app.focus_node(node, source);
    return;
  } else if ((app.view_mode == ViewMode::List || in_search(app)) && app.view_root) {
    const NodeKey key{node, source};
    set_view_root(app, key == *app.view_root ? std::nullopt : std::optional<NodeKey>(key));
    app.node_list_cache->clear();
  } else {
    if (in_search(app)) {
      reset_search(app);
      request_view_transition(app, ViewMode::Tree);
    }
    focus_and_centre(app, node, source);
  }
  app.repaint->request_repaint();
}

void set_view_root(RenderContext& app, std::optional<NodeKey> root) {
  app.view_root = root;
  app.pending_navigation = true;
  app.search_results.reset();
  app.node_list_cache->clear();
  app.tree_focus = root;
  app.tree_table.focused = root;
  app.tree_table.cached_focus_index.reset();
  app.tree_table.request_scroll(kScrollTop);
}

}  // namespace qv
