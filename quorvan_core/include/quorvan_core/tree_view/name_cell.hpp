#pragma once
// The Name cell of the tree, list and duplicates tables, drawn after the
// table's checkbox, indentation and expander: the entry's icon and name
// (or, on a snapshot's root row, its location label and the volume's free
// space), the text or link of a folder whose contents are not scanned, and
// at the right edge the folder's scan status, the content-hash icon and
// its badge. An entry's error is the hover text of the whole cell; why a
// folder is not scanned is the hover text of the whole row (the view's).
//
// Two hand-offs go through the toolkit's temporary data: the hash icon's
// response (for the row's context menu) and the target of a clicked link
// (for the view's navigation); each is taken once by its reader.
// Interface thread only; inside a table row.

#include <optional>
#include <string>

#include "app_fs/render_ctx/row_render_context.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/widgets/table_cell.hpp"

namespace qv::ui {

class UiContext;

void paint_name_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);

// A link clicked in a Name cell: its target node when that is open, else
// the path it points to outside the open snapshots.
struct LinkClick {
  std::optional<NodeKey> target;
  std::string path;
  bool operator==(const LinkClick&) const = default;
};

// The hash icon's response stored by the Name cell this frame, removed.
std::optional<Response> take_hash_icon_response(UiContext& ui);
// The link clicked in a Name cell, removed.
std::optional<LinkClick> take_link_target(UiContext& ui);

}  // namespace qv::ui
