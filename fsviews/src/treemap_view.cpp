#include "fsviews/treemap_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "fscharts/chart_colors.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

constexpr float kLabelSize = 14;

ImFont* label_font(ui::UiContext& ui) {
  return ui.fonts().imfont(ui.fonts().font(ui::FontFamily::Proportional, kLabelSize));
}

ui::Rect to_rect(const ChartRect& r) { return ui::Rect{r.x0, r.y0, r.x1, r.y1}; }

}  // namespace

float measure_treemap_label(ui::UiContext& ui, std::string_view text) {
  ImFont* font = label_font(ui);
  if (font == nullptr) return kLabelSize;
  return font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, text.data(), text.data() + text.size()).y;
}

void paint_treemap_cell(ImDrawList* list, ui::UiContext& ui, const ui::ThemeVisuals& visuals,
                        const TreemapCell& cell, const TreemapCellLook& look, ui::Rect clip) {
  const ui::Rect r = to_rect(cell.screen_rect);
  auto packed = [&](ui::Color c) { return fade_color(c, look.alpha).to_imu32(); };
  list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), packed(cell.fill), 2);
  ui::stroke_inside(list, r, packed(cell.outline_color), 1, 2);
  if (look.marked)
    ui::stroke_inside(list, ui::Rect{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, packed(visuals.selection_stroke.color),
                      3, 2);
  if (look.highlighted) ui::stroke_inside(list, r, packed(visuals.colors.chart_highlight), 1, 2);
  if (!cell.label || cell.label->empty()) return;
  ImFont* font = label_font(ui);
  if (font == nullptr) return;
  const ui::Rect h = to_rect(cell.header_rect);
  const ImVec4 box(std::max(h.x0, clip.x0), std::max(h.y0, clip.y0), std::min(h.x1, clip.x1), std::min(h.y1, clip.y1));
  if (box.z <= box.x || box.w <= box.y) return;
  const ui::Color text = cell.data && cell.data->hidden ? visuals.weak_text() : visuals.text();
  const std::string& label = *cell.label;
  list->AddText(font, kLabelSize, ImVec2(cell.label_pos.x, cell.label_pos.y), packed(text), label.data(),
                label.data() + label.size(), 0, &box);
}

}  // namespace qv
