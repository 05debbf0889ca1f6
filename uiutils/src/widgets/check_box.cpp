/*
 * Draws the toolkit's checkbox with the theme's widget fills in place of the text field background
 * that the global style gives to frames, and reports whether this call changed the value.
 */
#include "uiutils/widgets/check_box.hpp"

#include <imgui.h>

#include "uiutils/theme.hpp"

namespace qv::ui {

bool check_box(const UiContext& ui, const char* label, bool& value) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, v.inactive.fill.to_imu32());
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, v.hovered.fill.to_imu32());
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, v.active.fill.to_imu32());
  const bool changed = ImGui::Checkbox(label, &value);
  ImGui::PopStyleColor(3);
  return changed;
}

}  // namespace qv::ui
