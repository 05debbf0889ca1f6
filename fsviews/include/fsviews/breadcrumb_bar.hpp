#pragma once
// The view header of the tree, list, treemap and ring chart views: the
// zoom-out button and the breadcrumb row (crumbs from the snapshot's root
// to the node of interest, a chevron before each opening the menu of its
// sibling folders; in the list and search the entry that searches all
// locations again), in a framed 36-point strip with a line under it.
//
// Interface thread only; inside the central panel.

#include <cstdint>

#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/node_texts.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

// The header's height: the 28-point row and its 8-point bottom margin.
inline constexpr float kViewHeaderHeight = 36;

// Draws the header for `node` (the tree view's focused node in the shown
// snapshot, else 0; the charts' focus, else 0) over the full width. True
// when the user acted in it (zoom out, a crumb, the all-locations entry):
// the caller then draws nothing more this frame.
bool show_view_header(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, NodeId node);

// The crumb action: the list layout sets the view root, the other modes
// focus the node.
void crumb_action(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, NodeKey crumb);

}  // namespace qv
