/*
 * Names the accessibility roles, tells whether the window being built is hidden, and looks up
 * recorded widgets by label.
 */
#include "uiutils/imgui_ext/a11y.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace qv::ui {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Button: return "button";
    case Role::Label: return "label";
    case Role::TextField: return "text_field";
    case Role::CheckBox: return "check_box";
    case Role::RadioButton: return "radio_button";
    case Role::MenuItem: return "menu_item";
    case Role::Window: return "window";
    case Role::Row: return "row";
    case Role::Link: return "link";
    case Role::Image: return "image";
    case Role::Tooltip: return "tooltip";
    case Role::CollapsingHeader: return "collapsing_header";
  }
  return "unknown";
}

// Also false when there is no ImGui context or no current window.
bool A11ySink::current_window_hidden() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g != nullptr && g->CurrentWindow != nullptr && g->CurrentWindow->Hidden;
}

// Needs the exact label; among equal labels the first record wins. The pointer leads into
// records_, so it holds only while that container is unchanged.
const WidgetRecord* A11ySink::find(std::string_view label) const {
  for (const auto& r : records_)
    if (r.label == label) return &r;
  return nullptr;
}

}  // namespace qv::ui
