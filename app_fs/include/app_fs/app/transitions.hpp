#pragma once
// View and column mode transitions: changing the view mode or the column
// set is not a plain assignment. The focused node is carried into the new
// view, the charts are rooted at the folder of the focused node, the list
// view follows the focused node's folder, the sort column stays valid for
// the columns now visible, search mode saves the modes it replaces and
// restores them when it ends, the views are told to refresh, the node list
// cache is cleared and a repaint is asked for.
//
// Interface thread only. The only waiting is for a snapshot's read lock, at
// most 100 ms; a view change that misses it is deferred to a later frame.

#include "app_fs/render_context.hpp"

namespace qv {

// The column set a mode pair shows: Search in search mode; else Size in the
// duplicates view; else the column mode.
ColumnMode column_set_of(ViewMode view, ColumnMode column);

// The sort column kept valid for the set's visible columns: it stays when
// visible, or when it is Folder outside the duplicates view in search mode
// or in the list view; else Files (Files set) or Size (other sets) when
// visible, else the last visible column, else Name. Pure.
TreeColumnKind valid_sort_column(TreeColumnKind sort, ColumnMode set, ViewMode view, const ColumnVisibility& visible);

// Switches the view mode (nothing when it is current): carries the focus
// (the duplicates focus out of the duplicates view), roots a chart at the
// focused node's folder and the list at its parent, sets the refresh
// flags, clears the node list cache and asks for a repaint. When a
// snapshot's read lock is not had within 100 ms the request is deferred
// (retried by retry_deferred_view_transition) and nothing else changes.
void request_view_transition(RenderContext& app, ViewMode requested);

// The deferred view change, taken: asked again while the modes are still
// those it was asked in, else dropped.
void retry_deferred_view_transition(RenderContext& app);

// Switches the column set (nothing when it is current). Search saves the
// view and column modes, shows the list view and asks the search field for
// the focus; leaving Search here restores nothing.
void set_column_mode(RenderContext& app, ColumnMode mode);

// Enters search mode (saving the modes), or in search mode asks the search
// field for the focus again.
void enter_search_mode(RenderContext& app);

// Ends search mode: restores the saved modes (Tree and Size when none are
// saved) and drops the search text.
void apply_view_transition(RenderContext& app);

// apply_view_transition, then the search state is reset (a running search
// is told to stop, its last answer is dropped).
void reset_search(RenderContext& app);

}  // namespace qv
