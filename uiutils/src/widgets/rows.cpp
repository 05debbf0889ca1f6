/*
 * Gives list rows and tick boxes their input handling, highlight and accessibility entries, and
 * adds arrow-key movement to lists. A RowListScope puts a RowList into the temporary store, and
 * list_row appends its id and rectangle to whichever list it finds there. When the scope ends, the
 * recorded order decides which row an arrow key leads to. That row gets the focus at once, but its
 * activation travels through the store to the next frame, where the new scope reads it and
 * list_row reports it.
 */
#include "uiutils/widgets/rows.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

// The TempData key of the RowList in use.
constexpr uint64_t kRowListKey = 0x726f776c69737430ull;  // "rowlist0"

// Adding 0.5 before the cast rounds to the nearest value: 255 mixed into 0 at 0.15 gives 38.25 +
// 0.5, cut to 38.
uint8_t mix_channel(uint8_t toward, uint8_t from, double t) {
  return static_cast<uint8_t>(std::clamp(t * toward + (1.0 - t) * from + 0.5, 0.0, 255.0));
}

Color mix(Color toward, Color from, double t) {
  return Color{mix_channel(toward.r, from.r, t), mix_channel(toward.g, from.g, t), mix_channel(toward.b, from.b, t),
               mix_channel(toward.a, from.a, t)};
}

// Rectangles that do not overlap give an inverted result, with x0 above x1 or y0 above y1, so
// callers that draw must allow for that.
Rect intersect(Rect a, Rect b) {
  return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Rect clip_rect() {
  const ImVec4 c = ImGui::GetCurrentWindow()->DrawList->_ClipRectStack.back();
  return Rect{c.x, c.y, c.z, c.w};
}

// The pointing hand while hovered, the focus outline while focused.
void decorate(UiContext& ui, const Response& r, const ThemeVisuals& v, float rounding) {
  if (r.hovered) ui.set_cursor(CursorShape::PointingHand);
  if (r.has_focus)
    stroke_inside(ImGui::GetWindowDrawList(), r.rect, faded(v.hovered.foreground.color), 1, rounding);
}

}  // namespace

// The hover tint is laid over the selection tint, so a selected row still reacts to the pointer.
// With a background channel of 255 and both tints at 0, selection gives 217 and hovering then
// gives 204.
Color row_tint(Color extreme_background, Color hyperlink, Color text, bool selected, bool hovered) {
  Color fill = extreme_background;
  if (selected) fill = mix(hyperlink, fill, 0.15);
  if (hovered) fill = mix(text, fill, 0.06);
  return fill;
}

RowResponse list_row(UiContext& ui, Rect rect, uint32_t id, std::string_view label, bool selected) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  // The key state is read here because a click consumes Space further down.
  const bool space = ui.focus().has_focus(id) && ui.input().key_pressed(Key::Space);
  RowResponse row;
  // Only the part of the row inside the clip rectangle takes input. The full rectangle is put back
  // afterwards, since painting and scrolling need the whole row.
  row.response = interact(ui, intersect(rect, clip_rect()), id, SenseClick | SenseFocus);
  row.response.rect = rect;
  decorate(ui, row.response, v, 6);
  if (row.response.clicked) {
    // A click toggles when the command modifier is held or when Space pressed the focused row;
    // Enter without the modifier is a plain click. Both keys are consumed so that code running
    // later in the frame does not act on them again.
    row.toggle = ui.input().modifiers().command() || (row.response.has_focus && space);
    if (row.response.has_focus) {
      ui.input().consume_key(Key::Enter, ui.input().modifiers());
      ui.input().consume_key(Key::Space, ui.input().modifiers());
    }
  }
  ui.a11y().describe(id, Role::Button, label, rect,
                     WidgetState{row.response.hovered, row.response.has_focus, true, selected});
  // Without a live RowListScope the row still works but takes no part in arrow movement. A clicked
  // row asks for the focus so that the arrows continue from it.
  if (auto list = ui.temp().get<RowList>(kRowListKey)) {
    list->rows.push_back(RowList::Row{id, row.response.rect});
    if (row.response.clicked) ui.focus().request_focus(id);
    // Clearing the target makes the activation fire once.
    if (list->target == id) {
      list->target = 0;
      row.activated = true;
    }
  }
  return row;
}

void paint_row_highlight(UiContext& ui, const RowResponse& row, Rect rect, bool selected, bool outlined) {
  const Rect hover_area = intersect(row.response.rect, clip_rect());
  // Hover is tested afresh so that it holds while another item is being pressed. The last argument
  // turns off ImGui's own clipping, as the area has already been clipped.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                       ImGui::IsMouseHoveringRect(ImVec2(hover_area.x0, hover_area.y0),
                                                  ImVec2(hover_area.x1, hover_area.y1), false);
  if (!(selected || outlined || hovered) || rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const Color fill = row_tint(v.extreme_background, v.hyperlink, v.text(), selected || outlined, hovered);
  // The highlight reaches 7 pixels sideways and 4 up and down beyond the content, but not past the
  // row itself. When both rectangles are equal, it does not grow.
  const Rect shape = intersect(Rect{rect.x0 - 7, rect.y0 - 4, rect.x1 + 7, rect.y1 + 4}, row.response.rect);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(shape.x0, shape.y0), ImVec2(shape.x1, shape.y1), faded(fill), 6);
  if (outlined) stroke_inside(list, shape, faded(v.hyperlink), 2, 6);
}

Response row_interact(UiContext& ui, Rect rect, uint32_t id, uint8_t state, bool enabled, std::string_view tooltip) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  // A disabled box still senses hover, so its tooltip can show, but it takes neither clicks nor
  // focus.
  Response r = interact(ui, intersect(rect, clip_rect()), id, enabled ? SenseClick | SenseFocus : SenseHover);
  r.rect = rect;
  // State 2 draws the remove icon, odd states draw the check, and other values leave the box
  // empty; the first two count as ticked.
  const bool ticked = state == 2 || (state & 1);
  const bool hover = r.hovered && enabled;
  ImDrawList* list = ImGui::GetWindowDrawList();
  Color mark = ticked ? v.text() : v.weak_text();
  if (hover) {
    list->AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), faded(v.hovered.fill), 3);
    stroke_inside(list, rect, faded(v.hovered.border.color), v.hovered.border.width, 3);
    mark = v.text();
  }
  const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
  const Rect box{cx - 8, cy - 8, cx + 8, cy + 8};
  stroke_inside(list, box, faded(mark), hover ? 2.0f : 1.0f, 3);
  if (state == 2)
    paint_icon(ui, list, box, Icon{icons::remove.glyph, true}, mark, 14, 0);
  else if (state & 1)
    paint_icon(ui, list, box, Icon{icons::check.glyph, true}, mark, 14, 0);
  if (!enabled) r.clicked = r.activated = false;
  if (enabled) decorate(ui, r, v, 3);
  ui.a11y().describe(id, Role::CheckBox, tooltip, rect, WidgetState{r.hovered, r.has_focus, enabled, ticked});
  hover_text(r, tooltip);
  return r;
}

// The list id depends on the ImGui ID stack, so a scope must be opened under the same stack in
// each frame to find its pending target. The target is removed as it is read, and any outer list
// is remembered for the destructor.
RowListScope::RowListScope(UiContext& ui) : ui_(ui), list_id_(ImGui::GetID("##row_list")) {
  list_ = std::make_shared<RowList>();
  if (auto pending = ui.temp().get<uint32_t>(list_id_)) {
    list_->target = *pending;
    ui.temp().remove(list_id_);
  }
  enclosing_ = ui.temp().get<RowList>(kRowListKey);
  ui.temp().set<RowList>(kRowListKey, list_);
}

RowListScope::~RowListScope() {
  // The outer list is restored before the early returns below, so it comes back whichever way the
  // destructor ends.
  if (enclosing_)
    ui_.temp().set<RowList>(kRowListKey, enclosing_);
  else
    ui_.temp().remove(kRowListKey);
  auto focused = ui_.focus().focused();
  if (!focused) return;
  const auto& rows = list_->rows;
  auto at = std::find_if(rows.begin(), rows.end(), [&](const RowList::Row& r) { return r.id == *focused; });
  // The arrow keys are left unconsumed when the focused widget is not a row of this list.
  if (at == rows.end()) return;
  size_t i = static_cast<size_t>(at - rows.begin());
  std::optional<size_t> next;
  if (ui_.input().consume_key(Key::ArrowUp)) {
    // The check keeps the unsigned index from wrapping below zero. Down on the last row gives an
    // index equal to the size, which is rejected below.
    if (i > 0) next = i - 1;
  } else if (ui_.input().consume_key(Key::ArrowDown)) {
    next = i + 1;
  }
  if (!next || *next >= rows.size()) return;
  const RowList::Row& row = rows[*next];
  ui_.focus().request_focus(row.id);
  // The target is widened by one row height each way, so a row from 100 to 128 scrolls 72 to 156
  // into view, neighbours included.
  const float h = row.rect.height();
  ImGui::ScrollToRectEx(ImGui::GetCurrentWindow(), ImRect(row.rect.x0, row.rect.y0 - h, row.rect.x1, row.rect.y1 + h),
                        ImGuiScrollFlags_None);
  // The rows of this frame are already drawn, so the activation has to wait for the next one, and
  // the repaint request brings that frame without further input.
  ui_.temp().set<uint32_t>(list_id_, std::make_shared<uint32_t>(row.id));
  ui_.request_repaint();
}

}  // namespace qv::ui
