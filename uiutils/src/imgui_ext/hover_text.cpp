#include "uiutils/imgui_ext/hover_text.hpp"

#include <imgui.h>

#include <string>

#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {
namespace {

constexpr float kTooltipWidth = 600;

void show(std::string_view text) {
  std::string shown = drop_isolation_marks(text);
  // A disabled item fades what is drawn after it; its tooltip is not faded.
  const float alpha = ImGui::GetStyle().Alpha;
  ImGui::GetStyle().Alpha = 1.0f;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(kTooltipWidth);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  ImGui::GetStyle().Alpha = alpha;
}

}  // namespace

void hover_text(const Response& response, std::string_view text) {
  if (response.hovered && !text.empty()) show(text);
}

void hover_text_last_item(std::string_view text) {
  if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show(text);
}

bool hover_text_last_item(UiContext& ui, std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  show(text);
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(0, Role::Tooltip, text, Rect{min.x, min.y, max.x, max.y}, {});
  return true;
}

}  // namespace qv::ui
