/*
 * Draws rotated text, a spinner and an inset outline into ImGui draw lists, and fades colours by
 * the style's opacity. The spinner takes its angle from the context's time and asks for another
 * repaint whenever it is painted, which keeps it turning.
 */
#include "uiutils/imgui_ext/painter.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {

uint32_t faded(Color color) {
  // Without an ImGui context there is no style to read, so the colour counts as fully opaque.
  const float alpha = ImGui::GetCurrentContext() ? ImGui::GetStyle().Alpha : 1.0f;
  return (alpha >= 1.0f ? color : color.multiplied(alpha)).to_imu32();
}

void paint_rotated(ImDrawList* list, UiContext& ui, FontId font, float size, float x, float y, uint32_t color,
                   std::string_view text, float angle, float cx, float cy) {
  const std::string clean = drop_isolation_marks(text);
  ui.fonts().note_drawn_text(clean);
  ImFont* f = ui.fonts().imfont(font);
  // Vertices from this index on belong to the new text, so the rotation leaves earlier drawing
  // alone.
  const int v0 = list->VtxBuffer.Size;
  list->AddText(f, size, ImVec2(x, y), color, clean.data(), clean.data() + clean.size());
  if (std::fabs(angle) <= 1.1920929e-7f) return;
  const float c = std::cos(angle), s = std::sin(angle);
  for (int i = v0; i < list->VtxBuffer.Size; ++i) {
    ImVec2& p = list->VtxBuffer[i].pos;
    const float dx = p.x - cx, dy = p.y - cy;
    // With y pointing down, a positive angle turns clockwise: at a quarter turn, a point 10 right
    // of the centre lands 10 below it.
    p = ImVec2(cx + dx * c - dy * s, cy + dx * s + dy * c);
  }
}

void spinner(UiContext& ui, float size) {
  if (size <= 0) size = ImGui::GetTextLineHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  // An unseen spinner still takes its space but requests no repaint, so it doesn't keep the window
  // busy.
  if (!ImGui::IsItemVisible()) return;
  paint_spinner(ui, ImGui::GetWindowDrawList(), Rect{pos.x, pos.y, pos.x + size, pos.y + size});
}

void paint_spinner(UiContext& ui, ImDrawList* list, Rect rect) {
  const float size = std::min(rect.width(), rect.height());
  const float t = std::chrono::duration<float>(ui.now().time_since_epoch()).count();
  // The stroke is 2 wide and reaches 1 beyond the radius, which leaves half a pixel inside the
  // box.
  const float radius = size * 0.5f - 1.5f;
  const ImVec2 centre((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f);
  // One turn per second: t = 3.25 gives a start angle of a quarter turn.
  const float start = std::fmod(t, 1.0f) * 2.0f * std::numbers::pi_v<float>;
  list->PathArcTo(centre, radius, start, start + std::numbers::pi_v<float> * 1.5f, 24);
  list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
  ui.request_repaint();
}

void stroke_inside(ImDrawList* list, Rect r, uint32_t color, float width, float rounding) {
  const float h = width * 0.5f;
  list->AddRect(ImVec2(r.x0 + h, r.y0 + h), ImVec2(r.x1 - h, r.y1 - h), color, rounding, 0, width);
}

}  // namespace qv::ui
