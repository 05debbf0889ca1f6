#pragma once
// Going up one folder from what the current view shows, and positioning the
// current view on a folder; the list view's root.
//
// Interface thread only. zoom_out_target reads only when the read lock is
// free at once (it answers availability every frame: a snapshot a scan is
// writing gives no target this time); the zoom itself uses the interface's
// bounded read and, when a writer holds the snapshot past it, goes on on a
// later frame.

#include <optional>

#include "app_fs/render_context.hpp"

namespace qv {

// The folder "go to parent folder" goes to, by view mode: the focused node
// (duplicates view, and the tree view outside search mode); the list root,
// else the focused node (list view, and any view in search mode); the
// chart focus in the snapshot resolve_snapshot_source gives for the focused
// node's source (charts outside search mode). The answer is that node's
// parent, except that a root (its own parent) gives none, unless the start
// was the list root. None as well when nothing is focused, the snapshot is
// gone or busy, or the id lies beyond its node table.
std::optional<NodeKey> zoom_out_target(const RenderContext& app);

// Goes to zoom_out_target's folder through zoom_to_node; false when there
// is none. A busy snapshot puts the zoom off (true): it goes on once the
// snapshot can be read, unless the view has changed meanwhile.
bool zoom_out_one_level(RenderContext& app);

// Positions the current view on the folder: the charts focus it; the list
// view (or search mode) with a root shows it as the root (none when it is
// the root already); otherwise it becomes the focused node, which the tree
// and list views bring into view (from the duplicates view, or out of
// search mode without a list root, through the tree view). Asks for a
// repaint.
void zoom_to_node(RenderContext& app, NodeId node, uint16_t source);

// The list view's root (none: the whole list): it becomes the focused node
// as well, scrolled to the top on the next frame; the shown search results
// are dropped and the node list cache is cleared.
void set_view_root(RenderContext& app, std::optional<NodeKey> root);

}  // namespace qv
