/*
 * Paints the tree cells that hold one line of text or a percentage bar. A number cell gets its
 * text from a view-model helper or a row field, and passes it through number_label to cell_label,
 * which lays it out, places it in the cell, paints it and returns the hover response. Painters
 * that bring their own rich text, such as the folder cell, call cell_label directly.
 */
#include "quorvan_core/tree_view/tree_cells.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

#include "app_fs/view_model/tree_cell_texts.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

TextFormat body(Color color) {
  TextFormat f;
  f.family = FontFamily::Proportional;
  f.size = FontSet::text_style_size(TextStyle::Body);
  f.color = color;
  return f;
}

ThemeVisuals visuals_of(UiContext& ui) { return theme_visuals(!ui.dark_mode()); }

// Paints the text and then describes it to accessibility at the rectangle where it was placed. The
// isolation marks are dropped from the description but stay in the painted text.
void value(UiContext& ui, CellArea& cell, const RowRenderContext& row, const std::string& text, const char* id) {
  const Response r = number_label(ui, cell, text, cell_text_color(visuals_of(ui), row.hidden), ui::widget_id(id));
  ui.a11y().describe(r.id, Role::Label, drop_isolation_marks(text), r.rect, WidgetState{r.hovered});
}

}  // namespace

Color cell_text_color(const ThemeVisuals& visuals, bool hidden) { return hidden ? visuals.weak_text() : visuals.text(); }

// Lays the text out in a single row no wider than what is left of the cell. The size must be known
// before place is called, since place turns it into the position. The interaction covers the
// text's rectangle, so hovering the empty rest of the cell does not count.
Response cell_label(UiContext& ui, CellArea& cell, const RichText& text, uint32_t id) {
  FontMeasure measure(ui.fonts());
  LayoutLimits limits;
  limits.max_width = cell.available();
  limits.max_rows = 1;
  const TextLayout layout = layout_rich_text(text, measure, limits);
  const Rect rect = cell.place(layout.width, layout.height);
  paint_text_layout(ImGui::GetWindowDrawList(), ui.fonts(), rect.x0, rect.y0, layout, ImGui::GetStyle().Alpha);
  return interact(ui, rect, id, SenseHover);
}

Response number_label(UiContext& ui, CellArea& cell, std::string_view text, Color color, uint32_t id) {
  RichText rich;
  rich.append(text, body(color));
  return cell_label(ui, cell, rich, id);
}

void paint_size_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, size_cell_text(row), "size");
}
void paint_folders_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, folders_cell_text(row), "folders");
}
void paint_files_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, files_cell_text(row), "files");
}
void paint_duplicates_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, duplicates_cell_text(row), "duplicates");
}
void paint_compressed_size_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, compressed_size_cell_text(row), "compressed");
}
void paint_ratio_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, ratio_cell_text(row), "ratio");
}
void paint_modified_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  value(ui, cell, row, row.modified_text, "modified");
}

// Goes past value and calls number_label itself, because it needs the response to attach the hover
// text.
void paint_scan_time_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  Response r = number_label(ui, cell, scan_time_cell_text(row), cell_text_color(visuals_of(ui), row.hidden),
                            ui::widget_id("scan_time"));
  hover_text(r, l10n::tr("tree-scan-time-hover"));
}

// A row without a share leaves the cell empty, while a share of 0 still shows the track with no
// fill.
void paint_percent_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  const std::optional<float> share = percent_share(row);
  if (!share) return;
  const ThemeVisuals v = visuals_of(ui);
  const Rect bar = cell.place(cell.available(), 8);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(bar.x0, bar.y0), ImVec2(bar.x1, bar.y1), faded(v.extreme_background));
  if (*share > 0)
    list->AddRectFilled(ImVec2(bar.x0, bar.y0), ImVec2(bar.x0 + *share * bar.width(), bar.y1), faded(v.active.fill));
  const uint32_t id = ui::widget_id("percent");
  // A bar has no text of its own, so the percent value is described as its label.
  ui.a11y().describe(id, Role::Label, std::to_string(percent_value(*share)), bar, WidgetState{});
}

void paint_classification_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  if (!row.classification) return;
  const ThemeVisuals v = visuals_of(ui);
  // The dash is greyed as a placeholder; other texts use the normal colour, and row.hidden plays
  // no part here.
  const bool weak = row.classification->text == kCellDash;
  Response r = number_label(ui, cell, row.classification->text, weak ? v.weak_text() : v.text(),
                            ui::widget_id("classification"));
  hover_text(r, row.classification->hover);
}

void paint_folder_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  const ThemeVisuals v = visuals_of(ui);
  cell_label(ui, cell,
             label_widget(v, row.folder_text, row.folder_highlights, cell_text_color(v, row.hidden), row.italic,
                          row.removed),
             ui::widget_id("folder"));
}

}  // namespace qv::ui
