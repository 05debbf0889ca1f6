/*
 * Draws a line of text or an icon as a widget: each function reserves the space, paints into the
 * window's draw list, describes the result for accessibility and returns the response, so the
 * caller can act on a click.
 */
#include "view_text.hpp"

#include <imgui.h>

#include <limits>
#include <string>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv {

ui::Response view_text(ui::UiContext& ui, std::string_view text, uint32_t id, ui::Color color, bool clickable) {
  // The cleaned text is used for measuring, drawing and the accessibility label alike, so the
  // reserved width fits what is painted.
  const std::string clean = ui::drop_isolation_marks(text);
  const float size = ui::FontSet::text_style_size(ui::TextStyle::Body);
  ImFont* font = ui.fonts().imfont(ui.fonts().font(ui::FontFamily::Proportional, size));
  const ImVec2 extent =
      font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, clean.data(), clean.data() + clean.size());
  // Plain text senses only hover; clickable text also takes clicks and keyboard focus, and is
  // described as a link.
  const ui::Response r =
      ui::allocate(ui, extent.x, extent.y, id, clickable ? ui::SenseClick | ui::SenseFocus : ui::SenseHover);
  if (clickable && r.hovered) ui.set_cursor(ui::CursorShape::PointingHand);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddText(font, size, ImVec2(r.rect.x0, r.rect.y0), color.to_imu32(), clean.data(), clean.data() + clean.size());
  if (clickable && r.hovered)
    list->AddLine(ImVec2(r.rect.x0, r.rect.y1), ImVec2(r.rect.x1, r.rect.y1), color.to_imu32(), 1.0f);
  ui.a11y().describe(r.id, clickable ? ui::Role::Link : ui::Role::Label, clean, r.rect,
                     ui::WidgetState{r.hovered, r.has_focus});
  return r;
}

ui::Response view_glyph(ui::UiContext& ui, const ui::Icon& icon, float size, uint32_t id, ui::Color color,
                        std::string_view label) {
  // Senses clicks but not focus, so the state described below carries only the hover.
  const ui::Response r = ui::allocate(ui, size, size, id, ui::SenseClick);
  ui::paint_icon(ui, ImGui::GetWindowDrawList(), r.rect, icon, r.hovered ? color.multiplied(1.4f) : color, size, 0);
  ui.a11y().describe(r.id, ui::Role::Button, label, r.rect, ui::WidgetState{r.hovered});
  return r;
}

}  // namespace qv
