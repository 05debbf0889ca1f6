#pragma once
// The header row above the tree, list and duplicates tables: one cell per
// column with its title and, on the sort column, the sort triangle. A
// click on a title sorts (Classification never does), dragging the
// boundary between two cells resizes a column (stored per column mode),
// and a secondary click opens the columns menu, whose changes keep the
// sort column valid. Interface thread only; inside a frame.

#include <span>
#include <string_view>
#include <vector>

#include "app_fs/render_context.hpp"
#include "app_fs/view_model/tree_header_rules.hpp"
#include "quorvan_core/tree_view/tree_column.hpp"

namespace qv::ui {

class UiContext;

// Draws the header for `columns` (built for column mode `mode`) and
// applies its clicks, drags and menu events to the RenderContext.
void tree_header_ui(UiContext& ui, RenderContext& context, std::span<const TreeColumn> columns, float spacing,
                    ColumnMode mode);

// Draws the columns menu (into an open popup): a checkbox per kind in
// display order (Folder left out, Name disabled) and the reset button;
// appends what was clicked.
void columns_menu(UiContext& ui, const ColumnVisibility& lists, ColumnMode mode, std::vector<ColumnsMenuEvent>& events);

// A cell showing a fixed text in one line, cut when it does not fit.
void text_label_cell(UiContext& ui, CellArea& cell, std::string_view text);

}  // namespace qv::ui
