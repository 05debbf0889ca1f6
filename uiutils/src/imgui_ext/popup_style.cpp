#include "uiutils/imgui_ext/popup_style.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace qv::ui {
namespace {

// The value a variable had before the first PushStyleVar of it still in
// force: that push's backup; the style's value when nothing changed it.
const ImGuiStyleMod* first_change(ImGuiStyleVar var) {
  for (const ImGuiStyleMod& m : GImGui->StyleVarStack)
    if (m.VarIdx == var) return &m;
  return nullptr;
}

}  // namespace

BaseStyleScope::BaseStyleScope() {
  for (ImGuiStyleVar var : {ImGuiStyleVar_WindowPadding, ImGuiStyleVar_FramePadding, ImGuiStyleVar_ItemSpacing,
                            ImGuiStyleVar_ItemInnerSpacing}) {
    if (const ImGuiStyleMod* m = first_change(var)) {
      ImGui::PushStyleVar(var, ImVec2(m->BackupFloat[0], m->BackupFloat[1]));
      ++pushed_;
    }
  }
  for (ImGuiStyleVar var : {ImGuiStyleVar_FrameRounding, ImGuiStyleVar_PopupRounding, ImGuiStyleVar_PopupBorderSize,
                            ImGuiStyleVar_WindowBorderSize}) {
    if (const ImGuiStyleMod* m = first_change(var)) {
      ImGui::PushStyleVar(var, m->BackupFloat[0]);
      ++pushed_;
    }
  }
}

BaseStyleScope::~BaseStyleScope() {
  if (pushed_ > 0) ImGui::PopStyleVar(pushed_);
}

void toggle_popup(const Response& opener, std::string_view name) {
  const ImGuiID popup = ImGui::GetID(name.data(), name.data() + name.size());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // A press on the opener while its popup is open: the toolkit closes the
  // popup on it, and the release must not open it again.
  bool* closing = storage->GetBoolRef(popup ^ 0x636c6f73u, false);  // "clos"
  // A press on the opener while another popup (a context menu) is open:
  // the toolkit closes that popup on it and the opener never sees the
  // press; its release over the opener opens the popup all the same.
  bool* blocked = storage->GetBoolRef(popup ^ 0x626c6f63u, false);  // "bloc"
  const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool over = opener.rect.contains(mouse.x, mouse.y) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && over) {
    if (open)
      *closing = true;
    else if (!opener.hovered && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
      *blocked = true;
  }
  if (opener.clicked) {
    if (*closing)
      *closing = false;
    else if (open)
      ImGui::ClosePopupToLevel(GImGui->BeginPopupStack.Size, true);
    else
      ImGui::OpenPopupEx(popup);
    *blocked = false;
  } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    if (*blocked && over && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) ImGui::OpenPopupEx(popup);
    *blocked = false;
    *closing = false;
  }
}

void place_popup_inside_window(std::string_view name, float x, float y) {
  const ImGuiID popup = ImGui::GetID(name.data(), name.data() + name.size());
  char window_name[24];
  std::snprintf(window_name, sizeof window_name, "##Popup_%08x", popup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float left = vp->Pos.x, top = vp->Pos.y, right = vp->Pos.x + vp->Size.x, bottom = vp->Pos.y + vp->Size.y;
  if (const ImGuiWindow* w = ImGui::FindWindowByName(window_name)) {
    x = std::min(x, right - w->Size.x);
    y = std::min(y, bottom - w->Size.y);
  }
  ImGui::SetNextWindowPos(ImVec2(std::max(x, left), std::max(y, top)));
}

}  // namespace qv::ui
