#include "uiutils/imgui_ext/hover_text.hpp"

#include <imgui.h>

#include <string>

#include "uiutils/imgui_ext/rich_text.hpp"

namespace qv::ui {
namespace {

constexpr float kTooltipWidth = 600;

void show(std::string_view text) {
  std::string shown = drop_isolation_marks(text);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(kTooltipWidth);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace

void hover_text(const Response& response, std::string_view text) {
  if (response.hovered && !text.empty()) show(text);
}

void hover_text_last_item(std::string_view text) {
  if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show(text);
}

}  // namespace qv::ui
