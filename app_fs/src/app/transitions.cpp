/*
 * Switches view and column modes while keeping focus, view root and sort column consistent with
 * them. A view switch works out its values first and commits them together; if a snapshot lock is
 * not obtained in time, it stores a deferred request for retry_deferred_view_transition. Entering
 * search saves the current mode pair and forces the List view, and apply_view_transition restores
 * that pair.
 */
#include "app_fs/app/transitions.hpp"

#include <algorithm>
#include <chrono>

#include "app_fs/search/search_state.hpp"

namespace qv {
namespace {

constexpr std::chrono::milliseconds lock_wait{100};

const ColumnCodes& visible_columns(const ColumnVisibility& lists, ColumnMode set) {
  switch (set) {
    case ColumnMode::Size: return lists.size;
    case ColumnMode::Files: return lists.files;
    case ColumnMode::Search: break;
  }
  return lists.advanced;
}

// Must run after both modes are set, since together they choose the column list to test against.
void keep_sort_column_valid(RenderContext& app) {
  const TreeColumnKind k = valid_sort_column(app.sort_column, column_set_of(app.view_mode, app.column_mode),
                                             app.view_mode, app.column_lists);
  if (k != app.sort_column) app.sort_column = k;
}

void refresh_tree_views(RenderContext& app) {
  app.views_changed = true;
  app.tree_refresh[0] = app.tree_refresh[1] = true;
}

void refresh_duplicates_view(RenderContext& app) {
  app.views_changed = true;
  app.duplicates_refresh[0] = app.duplicates_refresh[1] = true;
}

const SnapshotCollection::Entry* open_entry(const RenderContext& app, uint16_t source) {
  return app.session.snapshots ? app.session.snapshots->find(source) : nullptr;
}

}  // namespace

// Search is tested first, so it wins even over the duplicates view.
ColumnMode column_set_of(ViewMode view, ColumnMode column) {
  if (column == ColumnMode::Search) return ColumnMode::Search;
  if (view == ViewMode::DuplicateFinder) return ColumnMode::Size;
  return column;
}

// Falls back in steps: the current column, Files or Size, the last visible column, then Name. With
// only Name and Modified visible in the Files set, a sort by Size passes over the hidden Files
// column and ends at Modified.
TreeColumnKind valid_sort_column(TreeColumnKind sort, ColumnMode set, ViewMode view, const ColumnVisibility& lists) {
  const ColumnCodes& visible = visible_columns(lists, set);
  auto shown = [&](TreeColumnKind k) {
    return std::find(visible.begin(), visible.end(), static_cast<uint8_t>(k)) != visible.end();
  };
  if (shown(sort)) return sort;
  // Flat lists may stay sorted by Folder even when that column is not visible.
  if (sort == TreeColumnKind::Folder && view != ViewMode::DuplicateFinder &&
      (set == ColumnMode::Search || view == ViewMode::List))
    return sort;
  const TreeColumnKind preferred = set == ColumnMode::Files ? TreeColumnKind::Files : TreeColumnKind::Size;
  if (shown(preferred)) return preferred;
  if (!visible.empty()) return static_cast<TreeColumnKind>(visible.back());
  return TreeColumnKind::Name;
}

// Everything is computed into locals first, so a lock timeout leaves modes, focus and root
// untouched. Asking for the current mode only drops a pending deferred switch.
void request_view_transition(RenderContext& app, ViewMode requested) {
  app.deferred_view_transition.reset();
  if (requested == app.view_mode) return;
  const ViewMode previous = app.view_mode;
  // The duplicates view has a focus of its own; on leaving it, that focus is carried over in
  // preference to the tree's.
  const std::optional<NodeKey> carried =
      previous == ViewMode::DuplicateFinder && app.duplicates_focus ? app.duplicates_focus : app.tree_focus;
  bool timed_out = false;

  std::optional<NodeId> chart_focus = app.chart_focus;
  const bool to_chart = requested == ViewMode::TreeMap || requested == ViewMode::RingChart;
  if (to_chart) {
    chart_focus.reset();
    if (carried) {
      const auto source = resolve_snapshot_source(
          app.tree_focus ? std::optional<uint16_t>(app.tree_focus->source) : std::nullopt, app.session);
      const SnapshotCollection::Entry* entry = open_entry(app, carried->source);
      // The focus reaches the chart only if its snapshot is the one the session resolves;
      // otherwise the chart opens unfocused.
      if (source == carried->source && entry != nullptr) {
        bool late = false;
        chart_focus = entry->handle.try_containing_folder(carried->node, &late);
        timed_out |= late;
      }
    }
  }

  std::optional<NodeKey> view_root = app.view_root;
  if (requested == ViewMode::List && app.view_root && carried) {
    if (const SnapshotCollection::Entry* entry = open_entry(app, carried->source)) {
      // No guard means the wait ran out and the switch is deferred; a guard holding an error just
      // leaves the view root as it is.
      auto guard = entry->handle.try_read_for(lock_wait);
      if (!guard) {
        timed_out = true;
      } else if (*guard && carried->node < (**guard)->node_count()) {
        view_root = NodeKey{(**guard)->node(carried->node).parent, carried->source};
      }
    }
  }

  if (timed_out) {
    // The current mode pair is recorded so that the retry can tell whether the modes have changed
    // since.
    app.deferred_view_transition = DeferredViewTransition{requested, app.view_mode, app.column_mode};
    app.repaint->request_repaint_after(std::chrono::milliseconds(16));
    return;
  }

  app.view_mode = requested;
  app.tree_focus = carried;
  app.view_root = view_root;
  if (to_chart) app.chart_focus = chart_focus;
  if (requested == ViewMode::DuplicateFinder) {
    app.group_filter = GroupFilter{};
    refresh_duplicates_view(app);
  } else if (requested == ViewMode::Tree || requested == ViewMode::List || previous == ViewMode::DuplicateFinder) {
    // Leaving the duplicates view refreshes the tree views even when the target is a chart.
    refresh_tree_views(app);
  }
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

// A request whose recorded modes no longer match is dropped; one that times out again is stored
// anew.
void retry_deferred_view_transition(RenderContext& app) {
  auto deferred = app.deferred_view_transition;
  app.deferred_view_transition.reset();
  if (deferred && deferred->view_mode == app.view_mode && deferred->column_mode == app.column_mode)
    request_view_transition(app, deferred->requested);
}

void set_column_mode(RenderContext& app, ColumnMode mode) {
  if (mode == app.column_mode) return;
  if (mode == ColumnMode::Search) {
    app.saved_view_mode = app.view_mode;
    app.saved_column_mode = app.column_mode;
    app.view_mode = ViewMode::List;
    app.search_field_focus_request = true;
  }
  app.column_mode = mode;
  keep_sort_column_valid(app);
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

void enter_search_mode(RenderContext& app) {
  // Saving again here would overwrite the saved pair with List and Search, and leaving search
  // would lead straight back into it.
  if (app.column_mode == ColumnMode::Search) {
    if (!app.search_field_focus_request) {
      app.search_field_focus_request = true;
      app.repaint->request_repaint();
    }
    return;
  }
  app.saved_view_mode = app.view_mode;
  app.saved_column_mode = app.column_mode;
  app.column_mode = ColumnMode::Search;
  app.view_mode = ViewMode::List;
  app.search_field_focus_request = true;
  keep_sort_column_valid(app);
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

void apply_view_transition(RenderContext& app) {
  // Without a saved pair, search ends in the Tree view with the Size columns.
  app.view_mode = app.saved_view_mode.value_or(ViewMode::Tree);
  app.column_mode = app.saved_column_mode.value_or(ColumnMode::Size);
  app.saved_view_mode.reset();
  app.saved_column_mode.reset();
  app.search_text.reset();
  app.search_position.reset();
  app.node_list_cache->clear();
  keep_sort_column_valid(app);
  if (app.view_mode == ViewMode::Tree || app.view_mode == ViewMode::List) refresh_tree_views(app);
  if (app.view_mode == ViewMode::DuplicateFinder) refresh_duplicates_view(app);
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

void reset_search(RenderContext& app) {
  apply_view_transition(app);
  if (SearchState* state = app.state.get<SearchState>()) state->reset();
}

}  // namespace qv
