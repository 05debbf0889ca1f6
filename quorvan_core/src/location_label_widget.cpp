/*
 * Draws a location label in three steps shared by both public functions: the text is built unless
 * the caller gives one, lay_out fixes the rectangle and cuts the text, and paint senses input,
 * draws and describes the widget for accessibility. The two functions differ in where the position
 * comes from and in how they claim the space afterwards.
 */
#include "quorvan_core/location_label_widget.hpp"

#include <imgui.h>

#include <string>

#include "fsutils/unicode.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

constexpr float kIconSize = 16;
constexpr float kIconSpacing = 4;

RichText plain_text(UiContext& ui, const LocationLabel& label) {
  TextFormat f;
  f.size = FontSet::text_style_size(TextStyle::Body);
  f.color = theme_visuals(!ui.dark_mode()).text();
  RichText text;
  text.append(label.text, f);
  return text;
}

// Lays out the icon and the text from (x, centre) within `width`; the
// row's rectangle and the text's layout.
struct Laid {
  Rect rect;
  TextLayout layout;
};
// The text gets what the icon and the gap leave, and the label's own maximum can only narrow that.
// With width 200 and an item spacing of 8 the gap is 12 and the text may take 172, or 100 when
// max_width is 100. A width too small for the icon gives 0 and not a negative limit. The rectangle
// ends where the laid text ends, so a short label does not sense the whole width.
Laid lay_out(UiContext& ui, const LocationLabel& label, const RichText& text, float x, float centre, float width) {
  FontMeasure measure(ui.fonts());
  LayoutLimits limits;
  limits.max_rows = 1;
  const float gap = ImGui::GetStyle().ItemSpacing.x + kIconSpacing;
  limits.max_width = std::max(0.0f, width - kIconSize - gap);
  if (label.max_width) limits.max_width = std::min(limits.max_width, std::max(0.0f, *label.max_width));
  Laid laid;
  laid.layout = layout_rich_text(text, measure, limits);
  const float height = std::max(kIconSize, laid.layout.height);
  laid.rect = Rect{x, centre - height / 2, x + kIconSize + gap + laid.layout.width, centre + height / 2};
  return laid;
}

Response paint(UiContext& ui, const LocationLabel& label, const Laid& laid, uint32_t id, uint8_t sense) {
  Response r = interact(ui, laid.rect, id, sense);
  const float centre = (laid.rect.y0 + laid.rect.y1) / 2;
  std::string glyph;
  unicode::append_utf8(glyph, label.icon);
  const Rect icon{laid.rect.x0, centre - kIconSize / 2, laid.rect.x0 + kIconSize, centre + kIconSize / 2};
  ImDrawList* list = ImGui::GetWindowDrawList();
  paint_icon(ui, list, icon, Icon{glyph, true}, location_icon_color(ui, label), kIconSize, 0);
  // Measured back from the right edge, which gives the position lay_out reserved without needing
  // the gap again. It holds as long as the rectangle ends exactly at the end of the text.
  const float text_x = laid.rect.x1 - laid.layout.width;
  paint_text_layout(list, ui.fonts(), text_x, centre - laid.layout.height / 2, laid.layout, ImGui::GetStyle().Alpha);
  std::string name;
  // The accessible name is put together from the laid-out runs, so it is the text as drawn, after
  // any cut.
  for (const LaidRun& run : laid.layout.runs) name += run.text;
  ui.a11y().describe(id, Role::Row, name, laid.rect, WidgetState{r.hovered, r.has_focus, true, label.selected});
  return r;
}

}  // namespace

Color location_icon_color(UiContext& ui, const LocationLabel& label) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  // Live is tested first, so a label that is both live and accented takes the live colour.
  if (label.live) return v.colors.live_accent;
  if (label.accent) return v.hyperlink;
  return v.weak_text();
}

Response location_label_widget(UiContext& ui, const LocationLabel& label, uint32_t id) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  Laid laid = lay_out(ui, label, plain_text(ui, label), at.x, at.y + height / 2, ImGui::GetContentRegionAvail().x);
  Response r = paint(ui, label, laid, id, SenseClick | SenseFocus);
  // The label is painted at fixed screen positions, so the Dummy is what moves the layout on. It
  // is at least one frame high, which keeps the label in line with buttons beside it.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(laid.rect.width(), std::max(height, laid.rect.height())));
  return r;
}

Response location_label_widget(UiContext& ui, CellArea& cell, const LocationLabel& label, uint32_t id,
                               const RichText* text) {
  const RichText own = text ? RichText{} : plain_text(ui, label);
  const float centre = (cell.rect().y0 + cell.rect().y1) / 2;
  Laid laid = lay_out(ui, label, text ? *text : own, cell.cursor(), centre, cell.available());
  // The rectangle is already fixed, so moving the cursor here does not shift the label; it only
  // places what the cell draws next.
  cell.skip(laid.rect.width() + cell.spacing());
  return paint(ui, label, laid, id, SenseHover);
}

}  // namespace qv::ui
