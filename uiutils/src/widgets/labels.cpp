/*
 * Paints icons, icon buttons, highlighted text and the filter button. Icons are glyphs of an icon
 * font, so they are measured like text, scaled to their rectangle and centred in it by one shared
 * painter. The buttons follow a common order: allocate the item, choose colours from its response,
 * then paint on the window's draw list. Because that painting bypasses the toolkit's own widgets,
 * hover, focus and disabled looks are handled here by hand.
 */
#include "uiutils/widgets/labels.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv::ui {
namespace {

constexpr float epsilon = 1.1920929e-7f;

IconGalley measure(UiContext& ui, const std::string& glyph, float size) {
  ImFont* font = ui.fonts().imfont(ui.fonts().font(FontFamily::Icons, size));
  // Without an icon font the size is zero, which paint_icon takes as a sign not to scale.
  if (font == nullptr) return {};
  const ImVec2 s =
      font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, glyph.data(), glyph.data() + glyph.size());
  return IconGalley{s.x, s.y};
}

}  // namespace

TextRun icon_text(const Icon& icon, TextFormat format) {
  // The format is a copy, so switching its family leaves the caller's untouched.
  format.family = FontFamily::Icons;
  return TextRun{icon_glyph(icon), format};
}

IconGalley icon_galley(UiContext& ui, const Icon& icon, float size) { return measure(ui, icon_glyph(icon), size); }

// Draws the glyph as large as the rectangle allows, so size is a starting point and not the final
// size.
void paint_icon(UiContext& ui, ImDrawList* list, Rect rect, const Icon& icon, Color color, float size, float rotation) {
  if (ImGui::GetStyle().Alpha <= 0) return;
  // With no clip rectangle on the stack a huge one stands in, so nothing is culled.
  const ImVec4 clip = list->_ClipRectStack.Size > 0 ? list->_ClipRectStack.back() : ImVec4(-1e9f, -1e9f, 1e9f, 1e9f);
  // An icon that merely touches the clip edge counts as outside.
  if (rect.x1 <= clip.x || rect.y1 <= clip.y || rect.x0 >= clip.z || rect.y0 >= clip.w) return;
  const std::string glyph = icon_glyph(icon);
  IconGalley g = measure(ui, glyph, size);
  if (g.width > 0 && g.height > 0) {
    // The first two terms fit the glyph's measured extent, the third caps the font size at the
    // shorter side divided by 0.75. A glyph of 8 by 8 at size 16 in a 16 by 16 rectangle gets
    // min(2, 2, 1.33), so it is drawn at about 21.3 and not at 32.
    const float s = std::min({rect.width() / g.width, rect.height() / g.height,
                              std::min(rect.width(), rect.height()) / (0.75f * size)});
    // An unusable scale, such as NaN from an empty rectangle, keeps the size that was asked for.
    if (std::isfinite(s) && s >= 0 && s * size > 0 && std::fabs(s * size - size) > epsilon) {
      size = s * size;
      // Measured afresh, because the centring below needs the extent at the new size.
      g = measure(ui, glyph, size);
    }
  }
  const float cx = (rect.x0 + rect.x1) * 0.5f, cy = (rect.y0 + rect.y1) * 0.5f;
  const float x = cx - g.width * 0.5f, y = cy - g.height * 0.5f;
  paint_rotated(list, ui, ui.fonts().font(FontFamily::Icons, size), size, x, y, faded(color), glyph, rotation, cx, cy);
}

// Takes a square of the given size whatever the glyph measures, so icons of different widths
// align.
Response icon_label(UiContext& ui, const Icon& icon, Color color, float size, float rotation, uint32_t id) {
  const IconGalley g = icon_galley(ui, icon, size);
  Response r = allocate(ui, size, size, id, SenseHover);
  // The larger glyph side, capped at the allocated square: 20 by 12 at size 16 gives 16, and 10 by
  // 12 gives 12.
  const float side = std::min(std::max(g.width, g.height), size);
  const float cx = (r.rect.x0 + r.rect.x1) * 0.5f, cy = (r.rect.y0 + r.rect.y1) * 0.5f;
  paint_icon(ui, ImGui::GetWindowDrawList(), Rect{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2}, icon,
             color, size, rotation);
  return r;
}

// The item is a fixed 22 square; glyph sets just the size of the icon inside it.
Response icon_button(UiContext& ui, const Icon& icon, uint32_t id, bool enabled, float glyph) {
  Response r = allocate(ui, 22, 22, id, SenseClick | SenseFocus);
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 a(r.rect.x0, r.rect.y0), b(r.rect.x1, r.rect.y1);
  const bool hot = r.hovered && enabled;
  // A disabled button is drawn dimmed (once, also inside a disabled area)
  // and offers no pointing hand.
  ImGui::BeginDisabled(!enabled);
  if (hot) list->AddRectFilled(a, b, faded(v.hovered.fill), 5);
  if (hot) ui.set_cursor(CursorShape::PointingHand);
  if (r.has_focus) list->AddRect(a, b, faded(v.hovered.foreground.color), 5, 0, 1);
  const Color color = hot ? v.colors.icon_hover : v.text();
  const float cx = (r.rect.x0 + r.rect.x1) * 0.5f, cy = (r.rect.y0 + r.rect.y1) * 0.5f, half = glyph * 0.5f;
  paint_icon(ui, list, Rect{cx - half, cy - half, cx + half, cy + half}, icon, color, glyph, 0);
  ImGui::EndDisabled();
  // The item was allocated before BeginDisabled, so it can still report a click, which is dropped
  // here.
  if (!enabled) {
    r.clicked = false;
    r.activated = false;
  }
  return r;
}

FlatButtonLook flat_button_look(const ThemeVisuals& v) {
  const Stroke outline{1, v.text().multiplied(0.35f)};
  FlatButtonLook look;
  look.rounding = v.inactive.rounding;
  look.idle = FlatButtonState{v.inactive.button_fill, outline, v.weak_text()};
  look.hovered = FlatButtonState{v.hovered.fill, outline, v.text()};
  // The pressed state has no outline of its own; flat_icon_button falls back to the theme's active
  // border.
  look.pressed = FlatButtonState{v.hovered.fill, std::nullopt, v.text()};
  return look;
}

Response flat_icon_button(UiContext& ui, const FlatIconButton& button, uint32_t id) {
  Response r = allocate(ui, button.side, button.side, id, SenseClick | SenseFocus);
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const FlatButtonLook look = flat_button_look(v);
  // Held is tested first, since a pressed button is normally hovered as well.
  const FlatButtonState& state = r.held ? look.pressed : r.hovered ? look.hovered : look.idle;
  const Stroke outline = state.outline.value_or(v.active.border);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(r.rect.x0, r.rect.y0), ImVec2(r.rect.x1, r.rect.y1), faded(state.fill), look.rounding);
  if (outline.width > 0) stroke_inside(list, r.rect, faded(outline.color), outline.width, look.rounding);
  if (r.has_focus) stroke_inside(list, r.rect, faded(v.colors.focus_outline), 1, look.rounding);
  if (r.hovered) ui.set_cursor(CursorShape::PointingHand);
  const float cx = (r.rect.x0 + r.rect.x1) * 0.5f, cy = (r.rect.y0 + r.rect.y1) * 0.5f;
  // The icon keeps a 16 square whatever the button's side.
  paint_icon(ui, list, Rect{cx - 8, cy - 8, cx + 8, cy + 8}, button.icon, state.foreground, 16, 0);
  ui.a11y().describe(id, Role::Button, button.label, r.rect, WidgetState{r.hovered, r.has_focus, true, false});
  return r;
}

// Cuts the text into plain and highlighted runs. Ranges are byte offsets, half open, and must be
// ascending, free of overlaps and inside the text, as substr throws for a run that starts past the
// end. For "report" with the range 0 to 3 the runs are "rep" highlighted and "ort" plain.
RichText label_widget(const ThemeVisuals& v, std::string_view text,
                      const std::vector<std::pair<std::size_t, std::size_t>>& ranges, Color color, bool italic,
                      bool strikethrough) {
  TextFormat base;
  base.family = FontFamily::Proportional;
  base.size = FontSet::text_style_size(TextStyle::Body);
  base.color = color;
  base.italic = italic;
  base.strikethrough = strikethrough;
  TextFormat highlight = base;
  highlight.background = v.colors.label_highlight;
  RichText out;
  auto push = [&](std::size_t from, std::size_t to, const TextFormat& f) {
    out.runs.push_back(TextRun{std::string(text.substr(from, to - from)), f});
  };
  std::size_t cursor = 0;
  for (auto [start, end] : ranges) {
    if (cursor < start) push(cursor, start, base);
    // An empty range adds no highlighted run, though it still splits the plain text around it.
    if (start < end) push(start, end, highlight);
    cursor = end;
  }
  if (cursor < text.size()) push(cursor, text.size(), base);
  return out;
}

namespace {

// The filter button's parts: the frame and padding, the label, a 4-point
// space, the separator between 4-point spaces, the icon.
float filter_widget_decoration(const ThemeVisuals& v, float icon_width) {
  // With a border of 1, padding of 6 and an icon of 16 this is 14 + 4 + 4 + 1 + 4 + 16 = 43. It
  // must mirror the positions that filter_widget computes.
  const float px = ImGui::GetStyle().FramePadding.x;
  const float w = v.inactive.border.width;
  return 2 * (w + px) + 4 + 4 + std::max(w, 1.0f) + 4 + icon_width;
}

}  // namespace

float filter_widget_width_for(UiContext& ui, std::string_view label, Icon trailing) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  TextFormat f;
  f.size = FontSet::text_style_size(TextStyle::Button);
  const float text = FontMeasure(ui.fonts()).width(f, drop_isolation_marks(label));
  // Rounded up so that the label fits uncut: a text of 50.2 plus 43 becomes 94, which leaves 51
  // for it.
  return std::ceil(text + filter_widget_decoration(v, icon_galley(ui, trailing, 16).width));
}

// Draws at the width the caller supplies, usually one from filter_widget_width_for; with less, the
// label is shortened.
Response filter_widget(UiContext& ui, const FilterButton& button, uint32_t id) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const float px = ImGui::GetStyle().FramePadding.x, py = ImGui::GetStyle().FramePadding.y;
  const float w = v.inactive.border.width;
  const IconGalley icon = icon_galley(ui, button.trailing, 16);
  const float row_h = FontSet::text_style_size(TextStyle::Button);
  // Tall enough for the text or the icon, whichever is higher.
  Response r = allocate(ui, button.width, 2 * py + std::max(row_h, icon.height), id, SenseClick);
  // Unlike a menu row, a filter button that is clipped away or fully faded is not described
  // either.
  if (!ImGui::IsItemVisible() || ImGui::GetStyle().Alpha <= 0) return r;
  ui.a11y().describe(r.id, Role::Button, button.label, r.rect, WidgetState{r.hovered, r.has_focus, true, false});
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Rect rect = r.rect;
  list->AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), faded(v.text_field_background()),
                      v.inactive.rounding);
  list->AddRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), faded(v.inactive.border.color),
                v.inactive.rounding, 0, w);
  // Text is placed from the left edge, icon and separator from the right, so spare width ends up
  // after the label.
  const float text_x = rect.x0 + w + px;
  const float icon_x = rect.x1 - w - px - icon.width;
  const float sep_x = icon_x - 4 - std::max(w, 1.0f) - 4;
  // Clamped because a very narrow button can put the separator left of the text.
  const float avail = std::max(0.0f, sep_x - 4 - text_x);
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  TextFormat f;
  f.size = row_h;
  f.color = v.text();
  const FontMeasure measure(ui.fonts());
  const Elided label = elide(measure, f, button.label, avail);
  ImFont* font = ui.fonts().imfont(ui.fonts().font(FontFamily::Proportional, f.size));
  list->AddText(font, f.size, ImVec2(text_x, cy - f.size * 0.5f), faded(f.color), label.text.data(),
                label.text.data() + label.text.size());
  // Inset by border, padding and 1 more at both ends, so the line does not reach the frame.
  list->AddLine(ImVec2(sep_x, rect.y0 + w + py + 1), ImVec2(sep_x, rect.y1 - w - py - 1),
                faded(v.inactive.border.color), v.inactive.border.width);
  paint_icon(ui, list, Rect{icon_x, cy - icon.height / 2, icon_x + icon.width, cy + icon.height / 2}, button.trailing,
             v.text(), 16, 0);
  return r;
}

}  // namespace qv::ui
