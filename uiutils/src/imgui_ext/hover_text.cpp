#include "uiutils/imgui_ext/hover_text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {
namespace {

constexpr float kTooltipWidth = 600;
constexpr float kTooltipGap = 4;

// Below the item, at the pointer's x; above it when there is no room
// below; within the window. The size is the tooltip's when last shown (a
// tooltip is measured, hidden, in its first frame).
void place_below(Rect item) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  char name[24];
  std::snprintf(name, sizeof name, "##Tooltip_%02d", GImGui->TooltipOverrideCount);
  ImVec2 size(0, 0);
  if (const ImGuiWindow* w = ImGui::FindWindowByName(name)) size = w->Size;
  float x = ImGui::GetIO().MousePos.x;
  float y = item.y1 + kTooltipGap;
  if (y + size.y > vp->Pos.y + vp->Size.y) y = item.y0 - kTooltipGap - size.y;
  x = std::max(vp->Pos.x, std::min(x, vp->Pos.x + vp->Size.x - size.x));
  y = std::max(vp->Pos.y, y);
  ImGui::SetNextWindowPos(ImVec2(x, y));
}

// The tooltip keeps the style's own padding (whatever the widget under it
// pushed) and sits below its item, so that it never hides the row of
// buttons it explains.
void show(std::string_view text, Rect item) {
  std::string shown = drop_isolation_marks(text);
  // A disabled item fades what is drawn after it; its tooltip is not faded.
  const float alpha = ImGui::GetStyle().Alpha;
  ImGui::GetStyle().Alpha = 1.0f;
  {
    BaseStyleScope base;
    place_below(item);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(kTooltipWidth);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::GetStyle().Alpha = alpha;
}

Rect last_item() {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  return Rect{min.x, min.y, max.x, max.y};
}

}  // namespace

void hover_text(const Response& response, std::string_view text) {
  if (response.hovered && !text.empty()) show(text, response.rect);
}

void hover_text_last_item(std::string_view text) {
  if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show(text, last_item());
}

bool hover_text_last_item(UiContext& ui, std::string_view text) {
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  show(text, last_item());
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ui.a11y().describe(0, Role::Tooltip, text, Rect{min.x, min.y, max.x, max.y}, {});
  return true;
}

}  // namespace qv::ui
