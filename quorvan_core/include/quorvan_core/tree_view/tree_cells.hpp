#pragma once
// The cell painters of the tree, list and duplicates tables for every
// column but Name (name_cell.hpp), and the label helpers they share. A
// painter draws one RowRenderContext into its cell and never looks at the
// snapshot. A text that does not fit ends with "…". Interface thread only;
// inside a table row.

#include <string_view>

#include "app_fs/render_ctx/row_render_context.hpp"
#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/widgets/table_cell.hpp"

namespace qv::ui {

class UiContext;
struct ThemeVisuals;

// A cell painter: draws the row into the cell.
using CellPainter = void (*)(UiContext& ui, CellArea& cell, const RowRenderContext& row);

// The colour of a cell's text: the weak text colour for hidden entries,
// else the text colour.
Color cell_text_color(const ThemeVisuals& visuals, bool hidden);

// Lays `text` out in one row no wider than the cell's space left, ended
// with "…" when cut, and paints it at the cell's cursor; the response
// senses hover (for hover texts) under `id`.
Response cell_label(UiContext& ui, CellArea& cell, const RichText& text, uint32_t id);
// A plain text in one colour (the numbers of the value columns).
Response number_label(UiContext& ui, CellArea& cell, std::string_view text, Color color, uint32_t id);

void paint_classification_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_percent_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_size_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_modified_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_folders_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_files_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_duplicates_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_scan_time_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_compressed_size_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_ratio_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);
void paint_folder_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row);

}  // namespace qv::ui
