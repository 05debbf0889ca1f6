/*
 * Zooms the view out by one level, or to a given node, in the way the current view mode calls for.
 * zoom_out_one_level gets the parent from find_zoom_out_target and passes it to zoom_to_node,
 * which moves the chart focus, the view root or the tree focus. If the snapshot is busy, the same
 * steps run again on later frames, as long as the ZoomStart still matches. zoom_out_target answers
 * the same question without waiting and changes nothing.
 */
#include "app_fs/view/zoom.hpp"

#include "app_fs/app/transitions.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"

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

namespace {

// zoom_out_target's answer, with whether the start's snapshot was busy
// (read without waiting, or with the interface's bounded read).
struct ZoomTarget {
  std::optional<NodeKey> target;
  bool missed = false;
};

// An empty target with `missed` unset means there is nothing to zoom out to; with `missed` set the
// answer is not known yet, and the caller may try again.
ZoomTarget find_zoom_out_target(const RenderContext& app, bool wait) {
  ZoomTarget out;
  if (!app.session.snapshots) return out;
  std::optional<NodeKey> start;
  bool root_test = true;
  if (app.view_mode == ViewMode::DuplicateFinder || (app.view_mode == ViewMode::Tree && !in_search(app))) {
    start = app.tree_focus;
  } else if (app.view_mode == ViewMode::List || in_search(app)) {
    if (app.view_root) {
      start = app.view_root;
      // A view root that is its own parent is still a valid start: the target is then the view
      // root itself, which zoom_to_node takes as the sign to clear it.
      root_test = false;
    } else {
      start = app.tree_focus;
    }
  } else if (app.chart_focus) {
    // The chart focus is a bare node id, so a source has to be found for it, preferably the one
    // the tree focus is in.
    const auto preferred = app.tree_focus ? std::optional<uint16_t>(app.tree_focus->source) : std::nullopt;
    if (auto source = resolve_snapshot_source(preferred, app.session)) start = NodeKey{*app.chart_focus, *source};
  }
  if (!start) return out;
  const SnapshotCollection::Entry* entry = app.session.snapshots->find(start->source);
  if (entry == nullptr) return out;
  std::optional<NodeId> parent;
  if (wait) {
    InterfaceRead read = attempt_interface_read(entry->handle);
    out.missed = read.missed();
    if (read && start->node < read->node_count()) parent = read->node(start->node).parent;
  } else {
    // Two levels are tested: an empty outer result means the read did not get in and counts as
    // missed, while an empty inner one just leaves no parent. The node is checked against the
    // count because a kept focus may lie beyond this snapshot's table.
    auto guard = entry->handle.try_read();
    out.missed = !guard;
    if (guard && *guard && start->node < (**guard)->node_count()) parent = (**guard)->node(start->node).parent;
  }
  // A root is recorded as its own parent, so an equal id means the top is reached.
  if (!parent || (root_test && *parent == start->node)) return out;
  out.target = NodeKey{*parent, start->source};
  return out;
}

// What the zoom starts from: a put-off zoom goes on only while it is
// unchanged (else the user has moved on, and the zoom is dropped).
struct ZoomStart {
  ViewMode mode;
  ColumnMode columns;
  std::optional<NodeKey> focus, view_root;
  std::optional<NodeId> chart_focus;
  bool operator==(const ZoomStart&) const = default;
  static ZoomStart of(const RenderContext& app) {
    return {app.view_mode, app.column_mode, app.tree_focus, app.view_root, app.chart_focus};
  }
};

}  // namespace

std::optional<NodeKey> zoom_out_target(const RenderContext& app) { return find_zoom_out_target(app, false).target; }

bool zoom_out_one_level(RenderContext& app) {
  const ZoomTarget found = find_zoom_out_target(app, true);
  if (found.missed) {
    // A writer holds the snapshot: the zoom goes on on a later frame (this
    // one has had its wait).
    retry_on_later_frames(app, [start = ZoomStart::of(app)](RenderContext& ctx, bool) {
      // Returning true ends the retries, false asks for another frame. The start is compared
      // before anything is read, so a dropped zoom costs no wait.
      if (!(ZoomStart::of(ctx) == start)) return true;
      const ZoomTarget again = find_zoom_out_target(ctx, true);
      if (again.missed) return false;
      if (again.target) zoom_to_node(ctx, again.target->node, again.target->source);
      return true;
    });
    // The zoom counts as done for the caller although it is still pending; false is kept for
    // having no target.
    return true;
  }
  if (!found.target) return false;
  zoom_to_node(app, found.target->node, found.target->source);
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
    // Reaching the current view root again means its parent is itself, so the root is cleared and
    // the full list returns.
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

// Changes the root together with all that depended on the old one. The search results and cached
// rows go, and the focus moves to the new root in both places that hold it, or is cleared when
// `root` is empty.
void set_view_root(RenderContext& app, std::optional<NodeKey> root) {
  app.view_root = root;
  app.pending_navigation = true;
  app.search_results.reset();
  app.node_list_cache->clear();
  app.tree_focus = root;
  app.tree_table.focused = root;
  // The index belonged to the former focus and would point at the wrong row in the new list.
  app.tree_table.cached_focus_index.reset();
  app.tree_table.request_scroll(kScrollTop);
}

}  // namespace qv
