/*
 * Measures and paints a command as a button, either a bare icon or a label with its shortcut.
 * Measuring and drawing share the same size function, so a layout can reserve room before the
 * button is drawn. Both forms then go through the same ending, which drops the clicks of a
 * disabled command, describes the button to assistive tools and attaches its tooltip.
 */
#include "uiutils/widgets/command_button.hpp"

#include <imgui.h>

#include <algorithm>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

// Has to equal the side that icon_button allocates, or measured rows would not match what is
// drawn.
constexpr float icon_button_side = 22;

float text_width(const std::string& text) {
  return ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x;
}

// Label, then the shortcut text after one item gap.
float text_button_content(const CommandButtonLook& look) {
  float w = text_width(look.label);
  if (!look.shortcut_text.empty()) w += ImGui::GetStyle().ItemSpacing.x + text_width(look.shortcut_text);
  return w;
}

}  // namespace

ItemSize command_button_size(UiContext&, const CommandButtonLook& look) {
  if (look.hidden) return {};
  if (look.icon) return {icon_button_side, icon_button_side};
  const ImGuiStyle& style = ImGui::GetStyle();
  return {text_button_content(look) + 2 * style.FramePadding.x, ImGui::GetFrameHeight()};
}

Response draw_command_button(UiContext& ui, const CommandButtonLook& look) {
  const uint32_t id = widget_id(look.id);
  // A hidden button still registers an item of no size under its id and returns a response.
  if (look.hidden) return allocate(ui, 0, 0, id, SenseClick);
  Response r;
  if (look.icon) {
    // Drawn as if enabled: only the tooltip and the dead click tell.
    r = icon_button(ui, *look.icon, id, true);
  } else {
    const ItemSize size = command_button_size(ui, look);
    // A disabled text button takes clicks but no keyboard focus.
    r = allocate(ui, size.width, size.height, id, look.enabled ? (SenseClick | SenseFocus) : SenseClick);
    const ThemeVisuals v = theme_visuals(!ui.dark_mode());
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool hot = look.enabled && r.hovered;
    // Disabled is tested first, so holding the mouse on a disabled button does not give it the
    // pressed look.
    const WidgetVisuals& state = !look.enabled ? v.inactive : r.held ? v.active : hot ? v.hovered : v.inactive;
    // Multiplies the alpha already in force, so a button inside a faded area dims further: 0.5
    // with a factor of 0.6 gives 0.3.
    if (!look.enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, style.Alpha * v.disabled_alpha);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 a(r.rect.x0, r.rect.y0), b(r.rect.x1, r.rect.y1);
    list->AddRectFilled(a, b, faded(state.button_fill), state.rounding);
    if (state.border.width > 0) stroke_inside(list, r.rect, faded(state.border.color), state.border.width, state.rounding);
    if (r.has_focus) stroke_inside(list, r.rect, faded(v.colors.focus_outline), 1, state.rounding);
    const float ty = r.rect.y0 + style.FramePadding.y;
    list->AddText(ImVec2(r.rect.x0 + style.FramePadding.x, ty), faded(state.foreground.color), look.label.c_str(),
                  look.label.c_str() + look.label.size());
    if (!look.shortcut_text.empty()) {
      // Placed from the right edge; as the width came from the same texts, one item gap remains
      // after the label.
      const float sx = r.rect.x1 - style.FramePadding.x - text_width(look.shortcut_text);
      list->AddText(ImVec2(sx, ty), faded(v.weak_text()), look.shortcut_text.c_str(),
                    look.shortcut_text.c_str() + look.shortcut_text.size());
    }
    if (!look.enabled) ImGui::PopStyleVar();
    if (hot) ui.set_cursor(CursorShape::PointingHand);
  }
  if (!look.enabled) {
    // Needed for the icon form above all, which was told it is enabled and so reports real clicks.
    r.clicked = false;
    r.activated = false;
  }
  // Serves both forms, since icon_button does not describe itself.
  ui.a11y().describe(id, Role::Button, look.label, r.rect, WidgetState{r.hovered, r.has_focus, look.enabled, false});
  // The last item is this button; a disabled one still shows its reason.
  hover_text_last_item(ui, look.tooltip);
  return r;
}

}  // namespace qv::ui
