/*
 * Draws an ImGui button and records its ID, text, rectangle, hover and enabled state for
 * accessibility.
 */
#include "recorded_button.hpp"

#include <imgui.h>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {

bool recorded_button(ui::UiContext& ui, const std::string& label, bool enabled) {
  const ImGuiID id = ImGui::GetID(label.c_str());
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  // Reads the last item, so nothing may be drawn between the button and here.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(id, ui::Role::Button, label, ui::Rect{min.x, min.y, max.x, max.y},
                     ui::WidgetState{ImGui::IsItemHovered(), false, enabled, false});
  return clicked && enabled;
}

}  // namespace qv
