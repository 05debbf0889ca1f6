/*
 * Shows a flat list of command entries as nested menus and returns the id of the command clicked.
 * A planning step groups neighbouring entries by their path at the current depth; the drawing step
 * walks that plan, recursing into each open submenu with its slice of the list and the next depth.
 * Single commands are drawn by a row function that can also stand alone, outside a menu, with a
 * selection mark. Row text and shapes are painted by hand on top of an allocated item, so sizes
 * must be computed before anything is drawn.
 */
#include "uiutils/widgets/command_menu.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

// Isolation marks are removed before measuring so that they add no width.
float text_width(ImFont* font, float size, std::string_view text) {
  const std::string shown = drop_isolation_marks(text);
  return font->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
}

void paint_text(UiContext& ui, ImDrawList* list, float size, float x, float y, Color color, std::string_view text) {
  paint_rotated(list, ui, ui.fonts().font(FontFamily::Proportional, size), size, x, y, faded(color), text, 0, 0, 0);
}

// The tick box or radio mark of a toggle or choice row.
void paint_mark(ImDrawList* list, const ThemeVisuals& v, Rect box, bool exclusive, bool on) {
  const ImVec2 a(box.x0, box.y0), b(box.x1, box.y1);
  const ImVec2 c((box.x0 + box.x1) * 0.5f, (box.y0 + box.y1) * 0.5f);
  const float r = box.width() * 0.5f;
  const uint32_t fill = faded(v.inactive.fill), stroke = faded(v.inactive.foreground.color);
  if (exclusive) {
    list->AddCircleFilled(c, r, fill, 16);
    // The dot of a chosen radio mark has 45% of the ring's radius.
    if (on) list->AddCircleFilled(c, r * 0.45f, stroke, 16);
    return;
  }
  list->AddRectFilled(a, b, fill, 2);
  if (!on) return;
  // A check stroke in the box.
  const float w = box.width();
  // Three points, left to right: in a box 14 wide at the origin they are (2.8, 7), (5.88, 10.92)
  // and (11.48, 3.36), joined by a stroke 1.68 thick.
  list->AddPolyline(std::array{ImVec2(a.x + w * 0.2f, c.y), ImVec2(a.x + w * 0.42f, b.y - w * 0.22f),
                               ImVec2(b.x - w * 0.18f, a.y + w * 0.24f)}
                        .data(),
                    3, stroke, 0, std::max(1.5f, w * 0.12f));
}

}  // namespace

// Splits the entries into rows, each covering the half-open range first to last. With paths {},
// {View}, {View, Zoom}, {} at depth 0 the rows are 0-1, the submenu View 1-3, and 3-4. Only
// neighbours are merged: a title that returns after another entry starts a second submenu. The
// entries are expected to share their path above this depth, since just the part at depth is
// compared.
std::vector<MenuPlanItem> command_menu_plan(std::span<const CommandEntry> entries, std::size_t depth) {
  std::vector<MenuPlanItem> plan;
  std::size_t i = 0;
  while (i < entries.size()) {
    const CommandEntry& e = entries[i];
    MenuPlanItem item;
    item.first = i;
    if (e.path.size() > depth) {
      item.submenu = true;
      item.title = e.path[depth];
      std::size_t j = i + 1;
      while (j < entries.size() && entries[j].path.size() > depth && entries[j].path[depth] == item.title) ++j;
      item.last = j;
    } else {
      item.last = i + 1;
    }
    // A separator shows at the one level its number names, and not above a menu's first row. For a
    // submenu the first entry inside decides.
    item.separator_before = i != 0 && e.separator_before == depth;
    plan.push_back(item);
    i = item.last;
  }
  return plan;
}

// Draws one level and recurses for open submenus. Drawing goes on after a click, so the rest of
// the menu does not vanish for that frame.
std::optional<std::string> command_menu(UiContext& ui, std::span<const CommandEntry> entries, std::size_t depth) {
  std::optional<std::string> answer;
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  for (const MenuPlanItem& item : command_menu_plan(entries, depth)) {
    if (item.separator_before) ImGui::Separator();
    if (item.submenu) {
      const std::string title(item.title);
      // Keyed by position, so two submenus with the same title keep separate ids.
      ImGui::PushID(static_cast<int>(item.first));
      // The row looks like the command rows: as high, its title where
      // theirs start, the same fill while hovered or open (the toolkit's
      // own highlight is hidden). Described for assistive tools like the
      // entries: where the row sits, and whether its submenu is open.
      const ImGuiStyle& style = ImGui::GetStyle();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const Rect title_rect{at.x, at.y, at.x + ImGui::GetContentRegionAvail().x, at.y + ImGui::GetFrameHeight()};
      // Must be computed after PushID and from the same title as BeginMenu, because the popup is
      // looked up by this id.
      const uint32_t title_id = ImGui::GetID(title.c_str());
      // Before the submenu's window begins, which would clip the test to it.
      const bool hovered =
          ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
          ImGui::IsMouseHoveringRect(ImVec2(title_rect.x0, title_rect.y0), ImVec2(title_rect.x1, title_rect.y1));
      ImDrawList* list = ImGui::GetWindowDrawList();
      // Painted before BeginMenu so that the fill lies behind the title. The open state read here
      // is the one left by the previous frame.
      if (hovered || ImGui::IsPopupOpen(title_id, ImGuiPopupFlags_None))
        list->AddRectFilled(ImVec2(title_rect.x0, title_rect.y0), ImVec2(title_rect.x1, title_rect.y1),
                            faded(v.hovered.button_fill), v.inactive.rounding);
      if (hovered) stroke_inside(list, title_rect, faded(v.hovered.foreground.color), 1.0f, v.inactive.rounding);
      ImGui::SetCursorScreenPos(ImVec2(at.x + style.FramePadding.x, at.y));
      ImGui::AlignTextToFramePadding();
      for (ImGuiCol c : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
        ImGui::PushStyleColor(c, IM_COL32(0, 0, 0, 0));
      const bool open = ImGui::BeginMenu(title.c_str());
      // Popped before the submenu's contents are drawn, so the transparent highlight does not
      // spread to them.
      ImGui::PopStyleColor(3);
      ui.a11y().describe(title_id, Role::MenuItem, title, title_rect, WidgetState{hovered, false, true, open});
      if (open) {
        // The indices in the plan count from the start of this span, so the slice can be passed on
        // directly. The depth grows with each call, which ends the recursion once the paths are
        // used up.
        if (auto id = command_menu(ui, entries.subspan(item.first, item.last - item.first), depth + 1))
          answer = std::move(id);
        ImGui::EndMenu();
      }
      ImGui::PopID();
      continue;
    }
    const CommandEntry& e = entries[item.first];
    const bool enabled = !e.disabled_reason.has_value();
    ImGui::BeginDisabled(!enabled);
    const Response r = command_menu_button(ui, e, std::nullopt);
    ImGui::EndDisabled();
    // A disabled row explains why it cannot be used instead of what it does.
    hover_text_last_item(ui, enabled ? std::string_view(e.description) : std::string_view(*e.disabled_reason));
    if (enabled && r.hovered) ui.set_cursor(CursorShape::PointingHand);
    if (enabled && (r.hovered || r.has_focus)) {
      const float w = 1.0f;
      stroke_inside(ImGui::GetWindowDrawList(), r.rect, faded(v.hovered.foreground.color), w, v.inactive.rounding);
    }
    if (enabled && r.clicked) {
      // Toggle and choice rows leave the menu open, so several can be changed in one visit.
      if (!e.checked.has_value()) ImGui::CloseCurrentPopup();
      answer = e.id;
    }
  }
  return answer;
}

// One command row. A selection_mark, even a false one, turns off the hover fill; a true one adds
// an outline around the row.
Response command_menu_button(UiContext& ui, const CommandEntry& e, std::optional<bool> selection_mark) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const ImGuiStyle& style = ImGui::GetStyle();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float pad = style.FramePadding.x, gap = style.ItemInnerSpacing.x;
  const float height = ImGui::GetFrameHeight();
  const std::string shortcut = format_shortcuts(e.shortcuts);

  // Natural width: mark, icon, label, then the shortcut after a wide gap.
  const float mark = e.checked.has_value() ? size : 0;
  const float icon = e.icon ? icon_galley(ui, *e.icon, size).width : 0;
  const float label = text_width(font, size, e.label);
  const float keys = shortcut.empty() ? 0 : text_width(font, size, shortcut);
  // With padding 6, inner gap 4, item spacing 8, a mark of 14, no icon, a label of 50 and keys of
  // 40 this gives 6 + 18 + 50 + 6, then 24 + 40, so 144.
  float natural = pad + (mark > 0 ? mark + gap : 0) + (icon > 0 ? icon + gap : 0) + label + pad;
  if (!shortcut.empty()) natural += style.ItemSpacing.x * 3 + keys;
  // Stretches to the space on offer, so rows line up and the shortcuts share a right edge.
  const float width = std::max(natural, ImGui::GetContentRegionAvail().x);

  const uint32_t id = ImGui::GetID(e.id.data(), e.id.data() + e.id.size());
  Response r = allocate(ui, width, height, id, SenseClick | SenseFocus);
  // Picks up a BeginDisabled made by the caller; the row has no parameter for it.
  const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  if (disabled) {
    r.clicked = false;
    r.activated = false;
  }
  Role role = Role::MenuItem;
  if (e.checked) role = e.is_exclusive ? Role::RadioButton : Role::CheckBox;
  // Done before the visibility test, so rows scrolled out of view are still described. The entry's
  // own checked state takes precedence over the selection mark.
  ui.a11y().describe(id, role, e.label, r.rect,
                     WidgetState{r.hovered, r.has_focus, !disabled, e.checked.value_or(selection_mark.value_or(false))});
  if (!ImGui::IsItemVisible()) return r;

  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool framed = !selection_mark.has_value();
  if (framed && !disabled && (r.hovered || r.held))
    list->AddRectFilled(ImVec2(r.rect.x0, r.rect.y0), ImVec2(r.rect.x1, r.rect.y1),
                        faded(r.held ? v.active.button_fill : v.hovered.button_fill), v.inactive.rounding);

  const Color text = v.text();
  float x = r.rect.x0 + pad;
  const float ty = r.rect.y0 + (height - size) * 0.5f;
  if (e.checked) {
    // The mark is as wide as the font is high, which makes its box square and level with the text.
    paint_mark(list, v, Rect{x, ty, x + mark, ty + mark}, e.is_exclusive, *e.checked);
    x += mark + gap;
  }
  if (e.icon) {
    paint_icon(ui, list, Rect{x, ty, x + icon, ty + size}, *e.icon, text, size, 0);
    x += icon + gap;
  }
  paint_text(ui, list, size, x, ty, text, e.label);
  if (!shortcut.empty()) paint_text(ui, list, size, r.rect.x1 - pad - keys, ty, v.weak_text(), shortcut);

  if (selection_mark.value_or(false)) {
    const Stroke s = v.selection_stroke;
    // Lies 3 units outside the row on each side, beyond the space that was allocated.
    list->AddRect(ImVec2(r.rect.x0 - 3, r.rect.y0 - 3), ImVec2(r.rect.x1 + 3, r.rect.y1 + 3), faded(s.color),
                  v.hovered.rounding, 0, s.width);
  }
  return r;
}

}  // namespace qv::ui
