// The top of the sidebar: "Locations" and the add button with its menu of
// the sidebar actions.
#include <imgui.h>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_texts.hpp"
#include "l10n/messages.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/command/entry.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/command_menu.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv {

// Works in two passes: the commands become menu entries, then the id the menu returns is looked up
// among the same commands. Must be called between BeginPopup and EndPopup, since it closes the
// current popup.
void sidebar_command_entries(RenderContext& context, ui::UiContext& ui, std::span<ui::Command* const> commands) {
  std::vector<ui::CommandEntry> entries;
  entries.reserve(commands.size());
  for (ui::Command* command : commands) {
    ui::CommandEntry e = ui::CommandEntry::from_command(*command, ui);
    // A reason marked hidden is not copied; the entry then keeps what from_command gave it.
    if (auto reason = command->disabled_reason(context); reason && !reason->hidden) e.disabled_reason = reason->text;
    e.description = ui::command_tooltip_text(context, ui, *command, false);
    e.shortcuts.clear();  // the tooltip names them
    e.action = ui::MenuAction::app(e.id);
    entries.push_back(std::move(e));
  }
  const std::optional<std::string> chosen = ui::command_menu(ui, entries);
  if (!chosen) return;
  // The first command with the chosen id runs and ends the search, so ids need to be unique within
  // the list.
  for (ui::Command* command : commands) {
    if (command->id() != *chosen) continue;
    command->run(context, ui);
    ImGui::CloseCurrentPopup();
    return;
  }
}

// The heading is painted straight into the draw list and the button is placed by hand, so neither
// sets the height of the row. The last two lines do that.
void show_locations_header(RenderContext& context, ui::UiContext& ui, std::span<ui::Command* const> commands) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  constexpr float row_height = 28;
  const std::string heading = l10n::tr("side-locations");
  const ImVec2 text = ImGui::CalcTextSize(heading.c_str());
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  ImGui::GetWindowDrawList()->AddText(ImVec2(origin.x, origin.y + (row_height - text.y) / 2),
                                      ui::faded(v.active.foreground.color), heading.c_str());
  // The text bypasses ImGui's widgets, so it is described by hand, with a rectangle only as wide
  // as the text.
  ui.a11y().describe(ui::widget_id("side-locations"), ui::Role::Label, heading,
                     ui::Rect{origin.x, origin.y, origin.x + text.x, origin.y + row_height}, {});
  // The add button at the right end, centred vertically.
  ImGui::SetCursorScreenPos(ImVec2(origin.x + width - 22, origin.y + (row_height - 22) / 2));
  const std::string label = add_location_label();
  const ui::Response r = ui::icon_button(ui, ui::icons::add, ui::widget_id("side_add_location"));
  ui.a11y().describe(r.id, ui::Role::Button, label, r.rect, ui::WidgetState{r.hovered, r.has_focus, true, false});
  ui::hover_text(r, label);
  const char* popup = "side_add_menu";
  // The popup is toggled and begun in the same id scope; a PushID between the two would separate
  // them.
  ui::toggle_popup(r, popup);
  {
    ui::BaseStyleScope base;
    // The pivot (1, 0) puts the menu's top right corner 2 points under the button's right edge, so
    // it grows to the left, into the sidebar. The position is set only as the menu appears.
    ImGui::SetNextWindowPos(ImVec2(r.rect.x1, r.rect.y1 + 2), ImGuiCond_Appearing, ImVec2(1, 0));
    if (ImGui::BeginPopup(popup)) {
      sidebar_command_entries(context, ui, commands);
      ImGui::EndPopup();
    }
  }
  // Goes back to the start and claims the whole row, so that what follows begins under it and not
  // after the button.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, row_height));
}

}  // namespace qv
