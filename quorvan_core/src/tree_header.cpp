/*
 * Draws the table header in one pass over the cells, one over the boundaries between them and a
 * last one for the columns menu, all from the same origin and widths. Clicks, drags and menu
 * events change the sort, the stored widths and the column lists in the RenderContext. The columns
 * passed in were built before those changes, so a change ends in a repaint request and shows in a
 * later frame. A changed sort also empties the cached node lists.
 */
#include "quorvan_core/tree_header.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/tree_table.hpp"
#include "uiutils/widgets/check_box.hpp"

namespace qv::ui {
namespace {

constexpr float kGrip = 6;  // width of a boundary's drag zone

}  // namespace

void tree_header_ui(UiContext& ui, RenderContext& context, std::span<const TreeColumn> columns, float spacing,
                    ColumnMode mode) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const uint8_t m = static_cast<uint8_t>(mode);
  const float available = ImGui::GetContentRegionAvail().x;
  std::vector<TableColumn> table = table_columns(columns);
  float fixed = 0;
  int margins = 0;
  std::optional<size_t> flexible;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].width)
      fixed += *columns[i].width;
    else
      flexible = i;
    // The largest sum of top and bottom margin sets the height, so the cells share one height
    // whatever their own margins.
    margins = std::max(margins, columns[i].margin.top + columns[i].margin.bottom);
  }
  const float gaps = columns.empty() ? 0 : spacing * static_cast<float>(columns.size() - 1);
  // The flexible column gets what the fixed widths and the gaps leave. With 800 available, 300
  // fixed and four columns spaced by 8, the gaps take 24 and 476 is passed on. The second argument
  // tells whether the first column is the flexible one.
  const float flexible_width =
      flexible_column_width_for(available - fixed - gaps, !columns.empty() && !columns.front().width);
  const float height = ImGui::GetFrameHeight() + static_cast<float>(margins);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::PushID("tree_header");

  bool repaint = false;
  float x = origin.x;
  std::vector<float> edges;  // right edge of every cell
  for (size_t i = 0; i < columns.size(); ++i) {
    const TreeColumn& column = columns[i];
    const float w = column.width.value_or(flexible_width);
    const Rect inner{x + column.margin.left, origin.y + column.margin.top, x + w - column.margin.right,
                     origin.y + height - column.margin.bottom};
    // Clips to the cell with its margins, so a long title in a narrow column does not run into its
    // neighbour.
    ImGui::PushClipRect(ImVec2(x, origin.y), ImVec2(x + w, origin.y + height), true);
    CellArea cell(inner, column.right_aligned, ImGui::GetStyle().ItemSpacing.x);
    // The id comes from the column's kind and not its position, so it stays the same when other
    // columns are shown or hidden. The boundaries below count from 1000, beyond the range of a
    // kind byte.
    const Response r = header_cell(ui, cell, table[i], kind_byte(context.sort_column), context.sort_descending,
                                   ImGui::GetID(reinterpret_cast<const void*>(static_cast<uintptr_t>(kind_byte(column.kind)))));
    ImGui::PopClipRect();
    if (r.clicked && sort_by_column(context.sort_column, context.sort_descending, column.kind)) {
      context.node_list_cache->clear();
      repaint = true;
    }
    x += w;
    // Stored before the spacing is added, so that edges[i] + spacing / 2 is the middle of the gap.
    edges.push_back(x);
    x += spacing;
  }

  // Boundaries between neighbouring cells.
  ImDrawList* list = ImGui::GetWindowDrawList();
  // There is one boundary fewer than there are columns, so the right edge of the last cell has no
  // grip. Written as i + 1 so that an empty list does not wrap around.
  for (size_t i = 0; i + 1 < columns.size(); ++i) {
    const float bx = edges[i] + spacing / 2;
    const uint32_t id = ImGui::GetID(reinterpret_cast<const void*>(static_cast<uintptr_t>(1000 + i)));
    const Response r = interact(ui, Rect{bx - kGrip / 2, origin.y, bx + kGrip / 2, origin.y + height}, id,
                                SenseDrag | SenseClick);
    const WidgetVisuals& style = r.dragging ? v.active : r.hovered ? v.hovered : v.inactive;
    list->AddLine(ImVec2(bx, origin.y), ImVec2(bx, origin.y + height), faded(style.border.color),
                  std::max(1.0f, style.border.width));
    if (r.hovered || r.dragging) ui.set_cursor(CursorShape::ResizeEast);
    // Which column a boundary resizes depends on where the flexible one is. An index past the end
    // means there is nothing to resize; the line has been drawn by then, so only the drag is
    // skipped.
    const ResizeTarget target = resize_target(i, flexible);
    if (target.column >= columns.size()) continue;
    const TreeColumn& resized = columns[target.column];
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The width at the start of the drag is kept, because the mouse delta counts from the press
    // and not from the last frame. From 120, deltas of 10 and then 15 must lead to 135; adding
    // each to the current width would give 145.
    if (r.drag_started) storage->SetFloat(id, resized.width.value_or(flexible_width));
    if (r.dragging) {
      const float start = storage->GetFloat(id, resized.width.value_or(flexible_width));
      const float width = resized_column_width(start, ImGui::GetMouseDragDelta(0).x, target.left_edge, available);
      if (store_column_width(width_list(context.column_widths, m), kind_byte(resized.kind), width)) repaint = true;
    }
  }

  // The columns menu.
  const Rect header{origin.x, origin.y, origin.x + available, origin.y + height};
  // The mouse is tested against the whole header, not one cell, so the gaps and the free space at
  // the right open the menu too. The flag keeps the window counted as hovered while some item is
  // active.
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && header.contains(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
    ImGui::OpenPopup("columns_menu");
  // Held in an optional so that it can end right after the popup, before the layout goes on in the
  // surrounding style.
  std::optional<BaseStyleScope> base(std::in_place);  // the menu's own style, until it ends
  if (ImGui::BeginPopup("columns_menu")) {
    std::vector<ColumnsMenuEvent> events;
    columns_menu(ui, context.column_lists, mode, events);
    // Applied after the menu is drawn, because columns_menu walks a reference into these same
    // lists.
    for (const ColumnsMenuEvent& event : events) {
      ColumnsMenuOutcome outcome =
          apply_columns_menu_event(context.column_lists, mode, context.view_mode, context.sort_column, event);
      if (outcome.sort_changed) context.node_list_cache->clear();
      if (outcome.applied) repaint = true;
    }
    ImGui::EndPopup();
  }
  base.reset();
  ImGui::PopID();
  // Puts the cursor back and claims the header as one item, so the rows begin below it wherever
  // the cells and grips left the cursor.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(available, height));
  if (repaint) ui.request_repaint();
}

void columns_menu(UiContext& ui, const ColumnVisibility& lists, ColumnMode mode, std::vector<ColumnsMenuEvent>& events) {
  const ColumnCodes& list = column_list(lists, static_cast<uint8_t>(mode));
  ImGui::TextUnformatted(l10n::tr("tree-columns-heading").c_str());
  ImGui::Separator();
  for (TreeColumnKind kind : columns_menu_kinds()) {
    const uint8_t k = kind_byte(kind);
    // The checkbox flips this local copy, so after a click it holds the wanted state: true becomes
    // a Show event and false a Hide event. The lists themselves stay unchanged here.
    bool shown = std::find(list.begin(), list.end(), k) != list.end();
    const std::string label = drop_isolation_marks(l10n::tr(column_title_id(k)));
    const bool name = kind == TreeColumnKind::Name;
    if (name) ImGui::BeginDisabled();
    if (check_box(ui, label.c_str(), shown))
      events.push_back(ColumnsMenuEvent{shown ? ColumnsMenuEvent::Show : ColumnsMenuEvent::Hide, k});
    // Must directly follow the checkbox, since ImGui reports the rectangle of the last item.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ui.a11y().describe(ImGui::GetID(label.c_str()), Role::CheckBox, label, Rect{min.x, min.y, max.x, max.y},
                       WidgetState{ImGui::IsItemHovered(), false, !name, shown});
    if (name) ImGui::EndDisabled();
  }
  ImGui::Separator();
  if (ImGui::Button(l10n::tr("tree-columns-reset").c_str())) events.push_back(ColumnsMenuEvent{ColumnsMenuEvent::Reset, 0});
}

void text_label_cell(UiContext& ui, CellArea& cell, std::string_view text) {
  // The id is a fixed string hashed with the current ID stack, so callers that draw several such
  // cells need a PushID of their own around each.
  number_label(ui, cell, text, theme_visuals(!ui.dark_mode()).text(), ImGui::GetID("text_label"));
}

}  // namespace qv::ui
