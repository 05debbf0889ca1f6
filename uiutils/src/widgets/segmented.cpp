/*
 * Draws a row of joined buttons of which one is current, and returns the mode that was newly
 * picked, if there was one. Each choice is measured first by segment_of, because the total width
 * must be allocated before the first segment can be placed. segmented_selector_size goes through
 * the same measuring, so a layout can ask for the size in advance. The control keeps no state: the
 * caller passes in the current mode and must store the returned one.
 */
#include "uiutils/widgets/segmented.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

constexpr float icon_size = 16;
constexpr float icon_gap = 6;

struct Segment {
  bool show_label = false;
  float label_width = 0;
  IconGalley icon;
  float width = 0;
};

// A choice without an icon shows its label even when the control is collapsed, or it would be
// blank. The gap counts only when icon and label are both present: a label of 40, an icon of 16,
// the gap of 6 and padding of 4 on each side make 70.
Segment segment_of(UiContext& ui, const SelectorChoice& choice, bool expanded) {
  Segment s;
  s.show_label = expanded || !choice.icon;
  if (s.show_label) s.label_width = ImGui::CalcTextSize(choice.label.c_str(), choice.label.c_str() + choice.label.size()).x;
  if (choice.icon) s.icon = icon_galley(ui, *choice.icon, icon_size);
  const float gap = s.show_label && choice.icon ? icon_gap : 0;
  s.width = std::max(0.0f, s.label_width + s.icon.width + gap) + 2 * ImGui::GetStyle().FramePadding.x;
  return s;
}

// Tall enough for the icon or a text line, whichever is larger, so the height stays the same
// whether or not labels are shown.
float control_height() { return std::max(ImGui::GetTextLineHeight(), icon_size) + 2 * ImGui::GetStyle().FramePadding.y; }

}  // namespace

ItemSize segmented_selector_size(UiContext& ui, std::span<const SelectorChoice> choices, bool expanded) {
  float width = 0;
  for (const SelectorChoice& choice : choices) width += segment_of(ui, choice, expanded).width;
  return {width, control_height()};
}

std::optional<uint8_t> segmented_selector(UiContext& ui, std::span<const SelectorChoice> choices, uint8_t current,
                                          bool expanded, uint32_t id) {
  std::vector<Segment> segments;
  float width = 0;
  for (const SelectorChoice& choice : choices) {
    segments.push_back(segment_of(ui, choice, expanded));
    width += segments.back().width;
  }
  const float height = control_height();
  // One group, so the layout sees the control as its last item.
  ImGui::BeginGroup();
  const Response whole = allocate(ui, width, height, id, SenseHover);
  std::optional<uint8_t> chosen;
  // An off-screen control still takes up its space but skips input and accessibility entries. The
  // group must be closed on this path too.
  if (!ImGui::IsItemVisible()) {
    ImGui::EndGroup();
    return chosen;
  }
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const float rounding = ImGui::GetStyle().FrameRounding;
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Rect r = whole.rect;
  list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), faded(v.inactive.button_fill), rounding);
  if (v.inactive.border.width > 0) stroke_inside(list, r, faded(v.inactive.border.color), v.inactive.border.width, rounding);

  // Follows a click made during this frame, so segments later in the loop are compared with the
  // new choice.
  uint8_t shown = current;
  float x = r.x0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const SelectorChoice& choice = choices[i];
    const Segment& s = segments[i];
    const Rect seg{x, r.y0, x + s.width, r.y1};
    const bool first = i == 0, last = i + 1 == choices.size();
    // Only the outer corners are rounded, and a single choice is both first and last, so it gets
    // all four. Inner segments need the explicit none flag because ImGui treats zero flags as
    // rounding every corner.
    const ImDrawFlags corners = (first ? ImDrawFlags_RoundCornersLeft : 0) | (last ? ImDrawFlags_RoundCornersRight : 0);
    const float seg_rounding = corners ? rounding : 0;
    const ImDrawFlags flags = corners ? corners : ImDrawFlags_RoundCornersNone;
    if (choice.mode == shown)
      list->AddRectFilled(ImVec2(seg.x0, seg.y0), ImVec2(seg.x1, seg.y1), faded(v.selection_fill), seg_rounding, flags);

    // The index separates segments with equal labels, and mixing in the caller's id separates one
    // selector from another.
    ImGui::PushID(static_cast<int>(i));
    const uint32_t seg_id = widget_id("segment") ^ id;
    ImGui::PopID();
    const Response resp = interact(ui, seg, seg_id, SenseClick | SenseFocus);
    if (choice.tooltip) hover_text_last_item(ui, *choice.tooltip);
    // Clicking the segment already shown returns nothing. The new fill is painted before the icon
    // and label below, so they stay on top of it.
    if (resp.clicked && choice.mode != shown) {
      chosen = choice.mode;
      shown = choice.mode;
      // Repaint the fill against the new choice.
      list->AddRectFilled(ImVec2(seg.x0, seg.y0), ImVec2(seg.x1, seg.y1), faded(v.selection_fill), seg_rounding, flags);
    }
    const bool selected = choice.mode == shown;
    // The dividing line is left out on both sides of the selected segment. Testing last first
    // keeps the lookup of the next choice in range.
    if (!last && !selected && choices[i + 1].mode != shown)
      list->AddLine(ImVec2(seg.x1, seg.y0 + pad.y), ImVec2(seg.x1, seg.y1 - pad.y), faded(v.inactive.border.color),
                    std::max(1.0f, v.inactive.border.width));
    if (resp.hovered) ui.set_cursor(CursorShape::PointingHand);
    if (resp.has_focus)
      list->AddRect(ImVec2(seg.x0, seg.y0), ImVec2(seg.x1, seg.y1), faded(v.colors.focus_outline), seg_rounding, flags, 1);

    // Icon and label as one group, centred.
    const float gap = s.show_label && choice.icon ? icon_gap : 0;
    // This sum repeats the one in segment_of without the padding, so the two must change together.
    // In a segment of 70 with content of 62, drawing starts 4 pixels in.
    const float content = s.label_width + s.icon.width + gap;
    float cx = seg.x0 + (seg.width() - content) / 2;
    const float cy = (seg.y0 + seg.y1) / 2;
    if (choice.icon) {
      paint_icon(ui, list, Rect{cx, cy - s.icon.height / 2, cx + s.icon.width, cy + s.icon.height / 2}, *choice.icon,
                 v.text(), icon_size, 0);
      cx += s.icon.width + gap;
    }
    if (s.show_label)
      list->AddText(ImVec2(cx, cy - ImGui::GetTextLineHeight() / 2), faded(v.text()), choice.label.c_str(),
                    choice.label.c_str() + choice.label.size());
    ui.a11y().describe(seg_id, Role::RadioButton, choice.label, seg,
                       WidgetState{resp.hovered, resp.has_focus, true, selected});
    x += s.width;
  }
  ImGui::EndGroup();
  return chosen;
}

}  // namespace qv::ui
