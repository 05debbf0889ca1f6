#include "app/window_chrome/panel_layout.hpp"

#include <algorithm>

namespace qv {

using ui::Rect;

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
  if (out.content.x1 < out.content.x0) out.content.x1 = out.content.x0;
  return out;
}

std::array<ResizeZone, 8> resize_zones_of(Rect v) {
  using D = ui::ResizeDirection;
  using C = ui::CursorShape;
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
