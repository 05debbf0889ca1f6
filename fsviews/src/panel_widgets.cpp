/*
 * Draws buttons, labels and check boxes with ImGui and records each for accessibility. Every
 * function strips isolation marks first, so the drawn text and the text-based ID come from one
 * string. Rectangle and hover state are read from ImGui's last item, so the record has to follow
 * the drawing directly.
 */
#include "panel_widgets.hpp"

#include <imgui.h>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/widgets/check_box.hpp"

namespace qv {

namespace {

// Valid only until the next item is submitted, since ImGui keeps just the last one.
ui::Rect item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

bool button(ui::UiContext& ui, const std::string& label, std::string_view accessible, bool enabled, bool small) {
  const std::string shown = ui::drop_isolation_marks(label);
  // Computed on the same ID stack as the button below, so the record carries the button's own
  // ImGui ID.
  const uint32_t id = ImGui::GetID(shown.c_str());
  ImGui::BeginDisabled(!enabled);
  const bool clicked = small ? ImGui::SmallButton(shown.c_str()) : ImGui::Button(shown.c_str());
  ImGui::EndDisabled();
  // A disabled button is recorded as not hovered, because IsItemHovered without flags reports
  // false for disabled items.
  ui.a11y().describe(id, ui::Role::Button, accessible.empty() ? std::string_view(shown) : accessible,
                     item_rect(), ui::WidgetState{ImGui::IsItemHovered(), false, enabled, false});
  return clicked && enabled;
}

}  // namespace

bool recorded_button(ui::UiContext& ui, const std::string& label, bool enabled) {
  return button(ui, label, {}, enabled, false);
}

bool recorded_small_button(ui::UiContext& ui, const std::string& label, std::string_view accessible, bool enabled) {
  return button(ui, label, accessible, enabled, true);
}

void recorded_label(ui::UiContext& ui, std::string_view text, std::optional<ui::Color> color) {
  const std::string shown = ui::drop_isolation_marks(text);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color->to_imu32());
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (color) ImGui::PopStyleColor();
  // Plain text has no ImGui ID of its own, so one is derived from the shown text.
  ui.a11y().describe(ui::widget_id(shown), ui::Role::Label, shown, item_rect(),
                     ui::WidgetState{ImGui::IsItemHovered()});
}

bool recorded_checkbox(ui::UiContext& ui, const std::string& label, bool& value) {
  const std::string shown = ui::drop_isolation_marks(label);
  const uint32_t id = ImGui::GetID(shown.c_str());
  const bool changed = ui::check_box(ui, shown.c_str(), value);
  ui.a11y().describe(id, ui::Role::CheckBox, shown, item_rect(),
                     ui::WidgetState{ImGui::IsItemHovered(), false, true, value});
  return changed;
}

}  // namespace qv
