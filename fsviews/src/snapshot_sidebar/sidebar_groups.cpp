// One group of the sidebar: its header row (title, chevron and, while
// hovered or focused, the load/unload box) and its collapsing body.
#include <imgui.h>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/location_actions.hpp"
#include "l10n/messages.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/widgets/labels.hpp"
#include "uiutils/widgets/rows.hpp"

namespace qv {

// The header is drawn and its clicks handled before the body, from an open state read at the top.
// The state lives in the UI memory under `group_id`, which the body at the end uses too.
void show_sidebar_group(RenderContext& context, ui::UiContext& ui, std::string_view key, const std::string& title,
                        const std::vector<LocationRow>& locations, const LocationFocus& focus) {
  // An empty group takes no space. The favourites stay even when empty, since their header's
  // context menu is where the default entries can be brought back.
  if (locations.empty() && key != "favorites") return;
  // Begin and end pointers are passed because a string_view need not end in a null. The scope
  // keeps the ids and the popup name of one group apart from those of the others.
  ImGui::PushID(key.data(), key.data() + key.size());
  const uint32_t group_id = ui::widget_id("group");
  const uint32_t header_id = ui::widget_id("header");
  const uint32_t check_id = ui::widget_id("check");
  bool open = ui::section_state(ui, group_id, true).open;

  ImGui::Dummy(ImVec2(0, 12));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ui::Rect row{origin.x, origin.y, origin.x + width, origin.y + 28};
  // Claims the row's 28 points in the layout; the box and the header are then placed over it by
  // rectangle.
  ImGui::Dummy(ImVec2(width, 28));

  // The box first: it takes its own clicks, the row gets the rest.
  const bool pointer_in_row = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(row.x0, row.y0),
                                                                                      ImVec2(row.x1, row.y1));
  // Focus counts as well as the pointer, so the box can be used from the keyboard and does not
  // vanish while it holds the focus itself.
  const bool show_box = pointer_in_row || ui.focus().has_focus(header_id) || ui.focus().has_focus(check_id);
  if (show_box) {
    const std::vector<GroupToggleItem> items = group_toggle_items(context, locations, focus.current_path);
    const uint8_t state = group_toggle_state(items);
    const std::string hint = l10n::tr(state == 1 ? "side-group-unload-hint" : "side-group-load-hint");
    const float cy = (row.y0 + row.y1) / 2;
    // A 22 point square, 4 points from the right edge: in a row ending at x = 300 it spans 274 to
    // 296.
    const ui::Rect box{row.x1 - 4 - 22, cy - 11, row.x1 - 4, cy + 11};
    const ui::Response r = ui::row_interact(ui, box, check_id, state, !items.empty(), hint);
    if (r.clicked) apply_group_toggle(context, items);
  }
  const ui::RowResponse header = ui::list_row(ui, row, header_id, title);
  ui::paint_row_highlight(ui, header, row, false, false);

  // Title and chevron in the weak text colour.
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const ui::Color weak = v.weak_text();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float x = row.x0 + 6;
  // The title stops where the box would begin (4 + 22 = 26), drawn or not, so the text does not
  // move on hover. The 24 taken off below is the chevron's gap of 4 and width of 20: a row from 0
  // to 300 leaves 274 - 6 - 24 = 244 points of text. The maximum with 0 covers a sidebar narrower
  // than that.
  const float clip_right = row.x1 - 26;
  // A title too long for the row ends with "…", so its chevron stays in view.
  const std::string shown =
      ui::elide_at_font_size(ui.fonts(), ui::drop_isolation_marks(title), std::max(0.0f, clip_right - x - 24)).text;
  // Measures the shortened text, not the title, because the chevron follows directly after it.
  const ImVec2 text = ImGui::CalcTextSize(shown.c_str());
  ImGui::PushClipRect(ImVec2(row.x0, row.y0), ImVec2(clip_right, row.y1), true);
  list->AddText(ImVec2(x, (row.y0 + row.y1 - text.y) / 2), ui::faded(weak), shown.c_str());
  const float chevron_x = x + text.x + 4;
  ui::paint_icon(ui, list, ui::Rect{chevron_x, (row.y0 + row.y1) / 2 - 10, chevron_x + 20, (row.y0 + row.y1) / 2 + 10},
                 open ? ui::icons::expand_more : ui::icons::chevron_right, weak, 20, 0);
  ImGui::PopClipRect();
  // Screen readers get the full title, even where the drawn one is shortened.
  ui.a11y().describe(group_id, ui::Role::CollapsingHeader, title, row,
                     ui::WidgetState{header.response.hovered, header.response.has_focus, true, open});

  // The chevron above was painted from the old value, so another frame is requested to bring it in
  // line with the stored state.
  if (header.response.clicked && !header.activated) {
    open = !open;
    ui::set_section_open(ui, group_id, open);
    ui.request_repaint();
  }
  if (key == "favorites") {
    // OpenPopup and BeginPopup must run under the same id scope, or the popup opened here would
    // not be found below.
    if (header.response.secondary_clicked) ImGui::OpenPopup("favorites_menu");
    ui::BaseStyleScope base;  // not the sidebar's rows without spacing
    if (ImGui::BeginPopup("favorites_menu")) {
      restore_favorites_menu(context, ui);
      ImGui::EndPopup();
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  ui::collapsing_body(ui, group_id, true, [&] { show_group_locations(context, ui, locations, focus); });
  ImGui::PopID();
}

}  // namespace qv
