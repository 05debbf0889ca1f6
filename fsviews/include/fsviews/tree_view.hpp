#pragma once
// The tree and list view: the view header, the search empty states, the
// column header and the tree table over the frame's rows (the expanded
// tree in Tree mode, the flat list in List and search mode), with the
// selection, keys and type-ahead, the write-back of the table state and
// the pending link navigation.
//
// Interface thread only; inside the central panel.

#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

void show_tree_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame);

}  // namespace qv
