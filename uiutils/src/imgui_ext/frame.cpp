#include "uiutils/imgui_ext/frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "uiutils/imgui_ext/imgui_input_bridge.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {

void configure_toolkit() {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // kept in the settings store instead
  io.LogFilename = nullptr;
  io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  ImGuiInputBridge::configure(io);
}

namespace {

// Escape closes the open menu with its submenus; the toolkit does so only
// with its keyboard navigation, which the window leaves off. (Closing only
// the submenu would not do: the pointer resting on its entry opens it
// again.) A modal reads Escape where it is drawn, and a menu opened from a
// modal closes down to the modal. The press is taken, so nothing under the
// menu (a search, a table) acts on it too.
void close_popup_on_escape(UiContext& ui) {
  ImGuiContext& g = *GImGui;
  int level = g.OpenPopupStack.Size;
  while (level > 0) {
    const ImGuiWindow* w = g.OpenPopupStack[level - 1].Window;
    if (w == nullptr || (w->Flags & ImGuiWindowFlags_Modal)) break;
    --level;
  }
  if (level == g.OpenPopupStack.Size) return;
  if (!ui.input().consume_key(Key::Escape)) return;
  ImGui::ClosePopupToLevel(level, true);
  ui.request_repaint();
}

}  // namespace

bool begin_ui_frame(UiContext& ui, ImGuiInputBridge& bridge, float dt, float width, float height) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = dt > 0 ? dt : 1.0f / 60.0f;
  io.DisplaySize = ImVec2(width, height);
  const bool more = bridge.begin_frame(io, ui.input());
  ImGui::NewFrame();
  bridge.attach(ui.input(), io);
  // Before the focus reads the frame's keys: the control that opened the
  // menu keeps the focus, and would take the press to give it up.
  close_popup_on_escape(ui);
  ui.begin_frame();
  if (more) ui.request_repaint();
  return more;
}

void end_ui_frame(UiContext& ui, ImGuiInputBridge& bridge) {
  // A popup, menu or tooltip is measured, hidden, in the frame it appears:
  // one more frame shows it, where an idle window would wait for input.
  // A child area scrolled out of its window's view is hidden on every
  // frame, as it should be: it waits for nothing.
  for (const ImGuiWindow* w : GImGui->Windows) {
    const bool child_area = (w->Flags & ImGuiWindowFlags_ChildWindow) &&
                            !(w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip));
    if (w->Active && !child_area && (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0)) {
      ui.request_repaint();
      break;
    }
  }
  ui.end_frame(bridge.primary_pressed());
  CursorShape shape = ui.cursor();
  if (shape == CursorShape::Default) {
    switch (ImGui::GetMouseCursor()) {
      case ImGuiMouseCursor_TextInput: shape = CursorShape::Text; break;
      case ImGuiMouseCursor_ResizeEW: shape = CursorShape::ResizeEast; break;
      case ImGuiMouseCursor_ResizeNS: shape = CursorShape::ResizeSouth; break;
      case ImGuiMouseCursor_ResizeNESW: shape = CursorShape::ResizeNorthEast; break;
      case ImGuiMouseCursor_ResizeNWSE: shape = CursorShape::ResizeSouthEast; break;
      case ImGuiMouseCursor_Hand: shape = CursorShape::PointingHand; break;
      default: break;
    }
  }
  ui.viewport().set_cursor(shape);
  ImGui::Render();
}

}  // namespace qv::ui
