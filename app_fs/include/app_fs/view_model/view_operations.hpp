#pragma once
// The steps through which the views change the shared view state: select
// a node, reveal a node in the tree view, focus the charts on a node, and
// zoom the treemap in and out with a transition. Each ends by clearing the
// node list cache and asking for a frame.
//
// Interface thread only. The zooms read the snapshot under the read lock
// the frame holds.

#include <functional>
#include <optional>

#include "app_fs/render_context.hpp"
#include "app_fs/view_model/treemap_transition.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// The focused row of the tree and list views becomes (node, slot).
void select_node(RenderContext& app, uint16_t slot, NodeId node);

// Replaces the tree view's table state with `state` (a copy of the current
// one in which the node's ancestors are expanded and the node is focused
// with a centred scroll request), switches to the Tree view mode, and marks
// the state as replaced so that a tree frame drawn with an older copy does
// not write it back.
void replace_navigation(RenderContext& app, TreeTableState<NodeKey, NodeKeyHash> state);

// Shows a node in the tree view (a clicked link, the task log's path
// links, the selection panel's entries): search mode ends, the Tree view
// is asked for, the node becomes the focused row (its ancestors expanded
// and the row centred on the next tree frame, which takes the keyboard
// focus), files are shown, and hidden files or package contents are
// turned on when the node's display flags say it is one of them.
void reveal_node(RenderContext& app, NodeKey key, uint32_t display_flags);

// The chart focus becomes `focus`; the focused row becomes (node, slot).
void select_node_with_focus(RenderContext& app, NodeId focus, NodeId node, uint16_t slot);

// The focused row becomes (node, slot); the chart focus becomes `focus`
// (a node, or none) unless `keep_focus`.
void select_node_keep_focus(RenderContext& app, NodeId node, uint16_t slot, std::optional<NodeId> focus,
                            bool keep_focus);

// The cell of `target` in the treemap layout of `chart` (rooted at `root`)
// within `area`; none when the layout draws no cell for it. The treemap
// view supplies its layout; tests a fake.
using TreemapCellLookup =
    std::function<std::optional<ChartRect>(const ViewNodeMap& chart, NodeId root, ChartRect area, NodeId target)>;

// The chart of `root` built for the frame's settings, with every entry
// settled (no animation) at `now`.
ViewNodeMap settled_chart(const ViewFrame& frame, bool show_files, NodeId root, MonotonicTime now);

// Zooms the treemap from `current` into the folder `target`: nothing while
// a transition runs; without a cell for the target only the chart focus
// and the focused row move; otherwise a transition (direction 0) is stored
// as well.
void zoom_treemap_in(RenderContext& app, const ViewFrame& frame, NodeId current, NodeId target,
                     std::optional<ChartRect> known_cell, ChartRect area, MonotonicTime now,
                     const TreemapCellLookup& find_cell);

// Zooms the treemap out from `current` to its parent. A running transition
// is first completed (its end becomes the current root). At the snapshot
// root nothing more happens; the node just left stays selected; a parent
// that is node 0 leaves no chart focus.
void zoom_treemap_out(RenderContext& app, const ViewFrame& frame, NodeId current, ChartRect area, MonotonicTime now,
                      const TreemapCellLookup& find_cell);

}  // namespace qv
