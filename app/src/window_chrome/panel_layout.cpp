/*
 * Does the geometry of the window frame without drawing anything. PanelCarver cuts strips off a
 * remaining rectangle, so the order of the calls decides which strip lies further out.
 * fit_side_panel_columns decides which side panels share a column and leaves the shrinking to
 * fit_side_panels. The title bar and resize zone functions compute their rectangles from their
 * arguments alone.
 */
#include "app/window_chrome/panel_layout.hpp"

#include <algorithm>
#include <cmath>

namespace qv {

using ui::Rect;

// The clamp keeps rest_ from turning inside out: a request larger than what is left gets the
// remainder, and later ones get empty strips.
Rect PanelCarver::take_top(float h) {
  h = std::clamp(h, 0.0f, rest_.height());
  Rect r{rest_.x0, rest_.y0, rest_.x1, rest_.y0 + h};
  rest_.y0 += h;
  return r;
}

Rect PanelCarver::take_bottom(float h) {
  h = std::clamp(h, 0.0f, rest_.height());
  Rect r{rest_.x0, rest_.y1 - h, rest_.x1, rest_.y1};
  rest_.y1 -= h;
  return r;
}

Rect PanelCarver::take_left(float w) {
  w = std::clamp(w, 0.0f, rest_.width());
  Rect r{rest_.x0, rest_.y0, rest_.x0 + w, rest_.y1};
  rest_.x0 += w;
  return r;
}

Rect PanelCarver::take_right(float w) {
  w = std::clamp(w, 0.0f, rest_.width());
  Rect r{rest_.x1 - w, rest_.y0, rest_.x1, rest_.y1};
  rest_.x1 -= w;
  return r;
}

// Shrinks in two steps. Panels first give up what they have above their minimums, in proportion to
// it: widths 300 and 200, minimums 200 and 150, available 600 and central_min 200 are 100 short,
// leaving 233 and 166. If that is not enough, the second step scales them below their minimums.
// minimums needs an entry for each width.
std::vector<float> fit_side_panels(std::span<const float> widths, std::span<const float> minimums, float available,
                                   float central_min) {
  std::vector<float> out(widths.begin(), widths.end());
  float total = 0, room = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    total += out[i];
    room += std::max(0.0f, out[i] - minimums[i]);
  }
  float short_by = total + central_min - std::max(0.0f, available);
  if (short_by <= 0) return out;
  if (room > 0) {
    const float give = std::min(short_by, room);
    for (size_t i = 0; i < out.size(); ++i) out[i] -= give * std::max(0.0f, out[i] - minimums[i]) / room;
    total -= give;
    short_by -= give;
  }
  if (short_by > 0 && total > 0) {
    const float scale = std::max(0.0f, (total - short_by) / total);
    for (float& w : out) w *= scale;
  }
  // Rounding down keeps the sum from growing past the space just fitted. Widths that fit from the
  // start return above, unrounded.
  for (float& w : out) w = std::floor(w);
  return out;
}

SidePanelFit fit_side_panel_columns(std::span<const SidePanelAsk> panels, float available, float central_min) {
  const size_t n = panels.size();
  SidePanelFit out{std::vector<float>(n, 0.0f), std::vector<bool>(n, false)};
  float least = 0;
  for (const SidePanelAsk& p : panels) least += p.open_min;
  // Stacking depends on the open minimums, not the current widths. Two panels of one column with
  // open_min 200 each and central_min 300 need 700, so they stack at 600 available and stay side
  // by side at 700. A negative column opts out.
  if (least + central_min > available) {
    for (size_t i = 0; i < n; ++i) {
      if (panels[i].column < 0) continue;
      for (size_t j = 0; j < n; ++j)
        if (j != i && panels[j].column == panels[i].column) out.stacked[i] = true;
    }
  }
  // One entry per unstacked panel and per stacked column.
  std::vector<float> widths, minimums;
  std::vector<size_t> entry(n);
  for (size_t i = 0; i < n; ++i) {
    // k stays at the end of the list for a new entry; a stacked panel takes over the entry of an
    // earlier one in its column, which then keeps the larger width and minimum.
    size_t k = widths.size();
    if (out.stacked[i]) {
      for (size_t j = 0; j < i; ++j)
        if (out.stacked[j] && panels[j].column == panels[i].column) k = entry[j];
    }
    entry[i] = k;
    if (k == widths.size()) {
      widths.push_back(panels[i].width);
      minimums.push_back(panels[i].minimum);
    } else {
      widths[k] = std::max(widths[k], panels[i].width);
      minimums[k] = std::max(minimums[k], panels[i].minimum);
    }
  }
  const std::vector<float> fitted = fit_side_panels(widths, minimums, available, central_min);
  for (size_t i = 0; i < n; ++i) out.widths[i] = fitted[entry[i]];
  return out;
}

TitleBarLayout title_bar_layout(Rect bar, Rect content, bool fullscreen, bool icon_available) {
  TitleBarLayout out;
  out.content = content;
  if (!fullscreen && icon_available) {
    out.window_menu = Rect{bar.x0, bar.y0, bar.x0 + window_menu_button_width, bar.y1};
    out.content.x0 = std::max(content.x0, bar.x0 + window_menu_region);
  }
  if (!fullscreen) {
    const float x0 = bar.x1 - caption_buttons_width;
    const float w = (bar.x1 - x0) / 3;
    for (int i = 0; i < 3; ++i) out.captions[i] = Rect{x0 + i * w, bar.y0, x0 + (i + 1) * w, bar.y1};
    out.has_captions = true;
    out.content.x1 = std::min(content.x1, bar.x1 - caption_buttons_width);
  } else {
    out.content.x1 = std::min(content.x1, bar.x1);
  }
  // In a narrow bar the two sides can cross; the content then becomes empty rather than negative
  // in width.
  if (out.content.x1 < out.content.x0) out.content.x1 = out.content.x0;
  return out;
}

std::array<ResizeZone, 8> resize_zones_of(Rect v) {
  using D = ui::ResizeDirection;
  using C = ui::CursorShape;
  // Corners are squares of side c and edges are e thick, running between the corners so that the
  // zones do not overlap. For v from 0 to 800 across, the north strip spans 10 to 790.
  const float c = 10, e = 5;
  return {{
      {D::NorthWest, Rect{v.x0, v.y0, v.x0 + c, v.y0 + c}, C::ResizeNorthWest},
      {D::NorthEast, Rect{v.x1 - c, v.y0, v.x1, v.y0 + c}, C::ResizeNorthEast},
      {D::SouthWest, Rect{v.x0, v.y1 - c, v.x0 + c, v.y1}, C::ResizeSouthWest},
      {D::SouthEast, Rect{v.x1 - c, v.y1 - c, v.x1, v.y1}, C::ResizeSouthEast},
      {D::North, Rect{v.x0 + c, v.y0, v.x1 - c, v.y0 + e}, C::ResizeNorth},
      {D::South, Rect{v.x0 + c, v.y1 - e, v.x1 - c, v.y1}, C::ResizeSouth},
      {D::West, Rect{v.x0, v.y0 + c, v.x0 + e, v.y1 - c}, C::ResizeWest},
      {D::East, Rect{v.x1 - e, v.y0 + c, v.x1, v.y1 - c}, C::ResizeEast},
  }};
}

}  // namespace qv
