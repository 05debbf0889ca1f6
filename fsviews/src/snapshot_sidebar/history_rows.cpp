// The history rows under a location: its live view, then its saved files,
// newest first. The list is allocated whole from the row count and only
// the rows in the visible part are built.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/location_actions.hpp"
#include "app_fs/sidebar/sidebar_texts.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"
#include "uiutils/widgets/rows.hpp"

namespace qv {
namespace {

constexpr float top_gap = 2;
constexpr float row_height = 26;
constexpr float guide_x = 13;
constexpr float left_inset = 22;
constexpr float right_inset = 4;
constexpr float gap = 4;
constexpr float glyph_size = 14;

// Draws one history row inside the given rectangle and handles its tooltip, menu and click. The
// caller has already reserved the space, so the layout here is computed from the rectangle alone.
void history_row(RenderContext& context, ui::UiContext& ui, const SidebarEntryRef& entry, const LocationRow& location,
                 const LocationFocus& focus, ui::Rect row) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const bool live = entry.kind == SidebarEntryRef::live_view;
  // A live view is never marked as in view here, so its row gets no such highlight.
  const bool in_view = !live && sidebar_entry_in_view(context, entry);
  const bool unsaved = entry.has_unsaved_changes(context);
  std::string text = live_status_text(entry, focus.now, true);
  if (unsaved) text += " \u2022";
  const std::string path(live && entry.live ? std::string_view(entry.live->root_path) : entry.path);
  ImGui::PushID("sidebar_row");
  // Row and box are named after the same path, so each id is made under its own scope name to keep
  // the two apart.
  const uint32_t row_id = ui::widget_id(path);
  ImGui::PopID();
  ImGui::PushID("sidebar_check");
  // Must be built like the id in sidebar_view_toggle, with the same scope name and path, or the
  // focus test below would not find the box.
  const uint32_t check_id = ui::widget_id(path);
  ImGui::PopID();
  const bool enabled = sidebar_entry_enabled(context, entry, in_view);

  ImDrawList* list = ImGui::GetWindowDrawList();
  // Contents go to channel 1 and the highlight to channel 0. The highlight depends on the row's
  // response and is painted last, yet the merge puts it underneath.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  const float cy = (row.y0 + row.y1) / 2;
  const float content_x0 = row.x0 + left_inset, content_x1 = row.x1 - right_inset;
  // The box also stays while it has the keyboard focus; tied to the pointer alone, it would vanish
  // under a keyboard user.
  const bool show_box = (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(row.x0, row.y0),
                                                                                ImVec2(row.x1, row.y1))) ||
                        ui.focus().has_focus(check_id);
  // Submitted before the row it lies on, since Dear ImGui lets the earlier of two overlapping
  // items take the pointer.
  if (show_box) sidebar_view_toggle(context, ui, ui::Rect{content_x1 - 22, cy - 11, content_x1, cy + 11}, entry);
  const ui::RowResponse response = ui::list_row(ui, row, row_id, text);
  // Guide line, glyph and status text.
  list->AddLine(ImVec2(row.x0 + guide_x, row.y0), ImVec2(row.x0 + guide_x, row.y1),
                ui::faded(v.noninteractive.border.color), 1.0f);
  const ui::Color text_color = v.text();
  ui::paint_icon(ui, list, ui::Rect{content_x0, cy - glyph_size / 2, content_x0 + glyph_size, cy + glyph_size / 2},
                 live ? ui::icons::resume : ui::icons::history, text_color, glyph_size, 0);
  const float text_x = content_x0 + glyph_size + gap;
  // The 22 pixels of the box are kept free even while it is hidden, so the text does not shift on
  // hover. A row from 0 to 280 has its text start at 22 + 14 + 4 = 40 and gives it 276 - 40 - 22 -
  // 4 = 210.
  const float text_w = std::max(0.0f, content_x1 - text_x - 22 - gap);
  const std::string shown = ui::drop_isolation_marks(text);
  const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
  ImGui::PushClipRect(ImVec2(text_x, row.y0), ImVec2(text_x + text_w, row.y1), true);
  list->AddText(ImVec2(text_x, cy - size.y / 2), ui::faded(live ? text_color : v.noninteractive.foreground.color),
                shown.c_str());
  ImGui::PopClipRect();
  list->ChannelsSetCurrent(0);
  ui::paint_row_highlight(ui, response, row, in_view, entry.is_current(focus));
  list->ChannelsMerge();

  if (response.response.hovered) {
    const HistoryTooltip tip = history_row_tooltip_text(entry, unsaved);
    ui::hover_text(response.response, tip.unsaved ? tip.text + "\n" + *tip.unsaved : tip.text);
  }
  // The menu's name is the same for all rows, so the row id scopes it; without that the rows of a
  // location would share one popup.
  ImGui::PushID(static_cast<int>(row_id));
  if (response.response.secondary_clicked) ImGui::OpenPopup("history_menu");
  {
    ui::BaseStyleScope base;  // not the sidebar's rows without spacing
    if (ImGui::BeginPopup("history_menu")) {
      history_entry_menu(context, ui, entry, location);
      ImGui::EndPopup();
    }
  }
  ImGui::PopID();
  // The menu and tooltip work on a disabled row too; only the click depends on enabled.
  if (response.response.clicked && !response.activated && enabled)
    sidebar_row_click(context, entry, in_view, response.toggle);
}

}  // namespace

void show_location_history(RenderContext& context, ui::UiContext& ui, const LocationRow& location,
                           const LocationFocus& focus) {
  // The live view, if there is one, takes row 0 and moves the saved files down by one.
  const size_t rows = location.history.size() + (location.live ? 1 : 0);
  ImGui::Dummy(ImVec2(0, top_gap));
  if (rows == 0) return;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float pitch = row_height + spacing;
  // The spacing lies between rows, not after the last: three rows with a spacing of 2 have a pitch
  // of 28 and take 3 * 28 - 2 = 82.
  const float total = static_cast<float>(rows) * pitch - spacing;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Claims the full height at once, so the scroll range is right although rows outside the view
  // are not built.
  ImGui::Dummy(ImVec2(width, total));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  if (!ImGui::IsRectVisible(top, ImVec2(top.x + width, top.y + total))) return;
  const ImVec4 clip = ImGui::GetWindowDrawList()->_ClipRectStack.back();
  // Clip edges 100 and 300 below the top with a pitch of 28 give floor(3.57) = 3 and ceil(10.71) =
  // 11, so rows 3 to 10 are built. The clamp to 0 comes before the cast, as a negative float has
  // no defined value as size_t.
  const size_t first = static_cast<size_t>(std::max(0.0f, std::floor((clip.y - top.y) / pitch)));
  const size_t last = std::min(rows, static_cast<size_t>(std::max(0.0f, std::ceil((clip.w - top.y) / pitch))));
  for (size_t i = first; i < last; ++i) {
    const ui::Rect row{top.x, top.y + static_cast<float>(i) * pitch, top.x + width,
                       top.y + static_cast<float>(i) * pitch + row_height};
    // The range can include a row of which only the spacing below it is in view; such a row is
    // skipped.
    if (!ImGui::IsRectVisible(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1))) continue;
    SidebarEntryRef entry;
    // With a live view, row 3 shows history[2]; without one it shows history[3].
    if (location.live && i == 0)
      entry = SidebarEntryRef::of_live(*location.live);
    else
      entry = SidebarEntryRef::of_file(location.history[i - (location.live ? 1 : 0)]);
    history_row(context, ui, entry, location, focus, row);
  }
  // Building the rows may have moved the cursor, so it goes back to below the reserved area.
  ImGui::SetCursorScreenPos(after);
}

}  // namespace qv
