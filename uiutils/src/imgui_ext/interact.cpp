#include "uiutils/imgui_ext/interact.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {

uint32_t widget_id(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

Response interact(UiContext& ui, Rect rect, uint32_t id, uint8_t sense) {
  Response r;
  r.id = id;
  r.rect = rect;
  const ImRect bb(rect.x0, rect.y0, rect.x1, rect.y1);
  // The toolkit keeps a pressed widget active only while its id is kept
  // alive each frame, which it does for ids made from the window's id
  // stack but not in ItemAdd: a widget with a computed id (a table row)
  // would lose a press held over more than one frame, and its click.
  ImGui::KeepAliveID(id);
  if (!ImGui::ItemAdd(bb, id)) return r;
  if (sense & SenseFocus) ui.focus().register_focusable(id);

  if (sense & (SenseClick | SenseDrag)) {
    bool hovered = false, held = false;
    ImGuiButtonFlags flags =
        static_cast<int>(ImGuiButtonFlags_MouseButtonLeft) | static_cast<int>(ImGuiButtonFlags_PressedOnClickRelease);
    if (sense & SenseBackground) flags |= ImGuiButtonFlags_AllowItemOverlap;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
    // Once it holds the hover, let the widgets drawn over it take it.
    if (sense & SenseBackground) ImGui::SetItemAllowOverlap();
    r.hovered = hovered;
    r.held = held;
    r.clicked = pressed;
    r.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.secondary_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (sense & SenseDrag) {
      ImGuiStorage* storage = ImGui::GetStateStorage();
      bool* was_dragging = storage->GetBoolRef(id ^ 0x5d1a5d1au, false);
      r.dragging = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
      r.drag_started = r.dragging && !*was_dragging;
      *was_dragging = r.dragging;
      if (r.dragging) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        r.drag_dx = d.x;
        r.drag_dy = d.y;
      }
    }
    if (ImGui::IsItemActivated() && (sense & SenseFocus)) {
      ui.focus().request_focus(id);
      ui.focus().note_pointer_claim();
    }
  } else {
    // Sensing hover only (hover texts) never takes the pointer from a
    // clickable widget beneath, such as the table row under its cells.
    r.hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(bb.Min, bb.Max);
  }
  if (sense & SenseFocus) {
    r.has_focus = ui.focus().has_focus(id);
    if (r.has_focus && (ui.input().consume_key(Key::Enter) || ui.input().consume_key(Key::Space))) {
      r.activated = true;
      r.clicked = true;
    }
  }
  return r;
}

Response allocate(UiContext& ui, float width, float height, uint32_t id, uint8_t sense) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImVec2(width, height));
  return interact(ui, Rect{pos.x, pos.y, pos.x + width, pos.y + height}, id, sense);
}

}  // namespace qv::ui
