/*
 * Draws a framed search box with an optional clear button and edits the caller's string in place.
 * The size functions let a toolbar reserve room beforehand, and toolbar_search_field uses the same
 * functions, so the two agree as long as the style and font do. While drawing, the frame comes
 * first, then the text edit inside it, then the clear button on top. The response merges the text
 * area and the button, so the caller sees one widget.
 */
#include "uiutils/widgets/search_field.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

// Fields without a salt of their own share this one, so two of them under the same ID stack would
// get the same ids.
constexpr uint64_t default_salt = 0x5ea2c4f1e1d0001ull;
constexpr float clear_side = 14;
constexpr Icon clear_icon{"\uE5CD", true};

// Folds the two halves of the salt together because PushID takes an int: 0x0000000100000002
// becomes 1 ^ 2 = 3.
int scope_of(const SearchFieldConfig& config) {
  const uint64_t salt = config.identity_salt.value_or(default_salt);
  return static_cast<int>(static_cast<uint32_t>(salt ^ (salt >> 32)));
}

}  // namespace

// Must be called under the same ID stack as toolbar_search_field, since both push the scope on top
// of whatever is there.
uint32_t search_field_text_id(const SearchFieldConfig& config) {
  ImGui::PushID(scope_of(config));
  const uint32_t id = ImGui::GetID("##text");
  ImGui::PopID();
  return id;
}

// Depends on the configuration and not on the text, so the field keeps its width when the button
// comes and goes.
float search_field_clear_width(const SearchFieldConfig& config) {
  return config.clear_button ? clear_side + ImGui::GetStyle().FramePadding.x : 0;
}

ItemSize search_field_size(const SearchFieldConfig& config) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // One line of the button text or of a 16-point proportional font, whichever is taller.
  const float line = std::max(ImGui::GetTextLineHeight(), 16.0f);
  // With a width of 200, padding of 4 by 3 and a 16-pixel line, the field with a clear button
  // measures 218 by 22.
  return {config.width + search_field_clear_width(config), 2 * pad.y + line};
}

SearchFieldResponse toolbar_search_field(UiContext& ui, const SearchFieldConfig& config, std::string& text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pad = style.FramePadding;
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const float w = v.inactive.border.width;
  const float rounding = v.inactive.rounding;
  const float clear_width = search_field_clear_width(config);
  const ItemSize size = search_field_size(config);

  ImGui::PushID(scope_of(config));
  ImGui::BeginGroup();
  // Hover only: the text area and the clear button above it keep the pointer.
  const Response frame = allocate(ui, size.width, size.height, widget_id("frame"), SenseHover);
  const Rect outer = frame.rect;
  // Visibility is asked right after the frame is allocated, because the text edit below replaces
  // it as ImGui's last item.
  const bool visible = ImGui::IsItemVisible();
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (visible) {
    list->AddRectFilled(ImVec2(outer.x0, outer.y0), ImVec2(outer.x1, outer.y1), faded(v.text_field_background()),
                        rounding);
    if (w > 0) stroke_inside(list, outer, faded(v.inactive.border.color), w, rounding);
  }
  const Rect inner{outer.x0 + w + pad.x, outer.y0 + w + pad.y, outer.x1 - w - pad.x, outer.y1 - w - pad.y};

  // The text edit fills the inner rectangle, short of the clear button's room.
  ImGui::SetCursorScreenPos(ImVec2(inner.x0, inner.y0 + std::max(0.0f, (inner.height() - ImGui::GetTextLineHeight()) / 2)));
  // The padding is already part of the inner rectangle, so the edit itself must add none.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  TextFieldOptions options;
  options.hint = config.hint;
  options.width = std::max(1.0f, inner.width());
  // The edit spans the full inner width, and this margin keeps its text from running under the
  // clear button.
  options.right_margin = std::clamp(std::round(clear_width), -128.0f, 127.0f);
  options.frame = false;
  const TextFieldResponse field = text_field(ui, "text", text, options);
  ImGui::PopStyleVar();
  if (config.hover_text) hover_text_last_item(ui, *config.hover_text);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool field_hovered = field.rect.contains(mouse.x, mouse.y) && ImGui::IsWindowHovered();

  SearchFieldResponse out;
  out.id = field.id;
  out.rect = field.rect;
  out.has_focus = field.has_focus;
  out.hovered = field_hovered;
  out.changed = field.changed;
  if (visible && (field.has_focus || field_hovered))
    stroke_inside(list, outer, faded(v.colors.focus_outline), 1, rounding);

  // The text is tested after the edit has run, so deleting the last character hides the button in
  // the same frame.
  if (config.clear_button && !text.empty()) {
    const Rect box{inner.x1 - clear_side, inner.y0, inner.x1, inner.y1};
    const uint32_t id = widget_id("clear");
    Response clear = interact(ui, box, id, SenseClick | SenseFocus);
    // A button that is not visible has its response reset, so it reports no hover, focus or click.
    if (!ImGui::IsItemVisible()) clear = Response{};
    if (clear.hovered) {
      list->AddRectFilled(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), faded(v.hovered.fill), 5);
      ui.set_cursor(CursorShape::PointingHand);
    }
    if (clear.has_focus) list->AddRect(ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), faded(v.hovered.foreground.color), 5, 0, 1);
    paint_icon(ui, list, box, clear_icon, clear.hovered ? v.colors.icon_hover : v.text(), 16, 0);
    const std::string tooltip = config.clear_tooltip.value_or("Clear");
    ui.a11y().describe(id, Role::Button, tooltip, box, WidgetState{clear.hovered, clear.has_focus, true, false});
    hover_text_last_item(ui, tooltip);
    // The edit's own changed flag was copied before this point, so clearing has to report the
    // change itself.
    if (clear.clicked) {
      text.clear();
      out.changed = true;
    }
    // Hover and rectangle grow to take in the button, so moving the pointer from the text onto it
    // does not look like leaving the field.
    out.hovered = out.hovered || clear.hovered;
    out.rect = Rect{std::min(out.rect.x0, box.x0), std::min(out.rect.y0, box.y0), std::max(out.rect.x1, box.x1),
                    std::max(out.rect.y1, box.y1)};
  }
  // Described last so that the hover state includes the clear button.
  ui.a11y().describe(field.id, Role::TextField, config.hint, field.rect,
                     WidgetState{out.hovered, field.has_focus, true, false});
  ImGui::EndGroup();
  ImGui::PopID();
  return out;
}

}  // namespace qv::ui
