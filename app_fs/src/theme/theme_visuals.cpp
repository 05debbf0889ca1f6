#include "app_fs/theme/theme_visuals.hpp"

#include <algorithm>
#include <cmath>

namespace qv::ui {
namespace {

Color hex(const char* text) { return Color::hex(text); }

WidgetVisuals widget(float border_w, const char* border, float fg_w, const char* fg, const char* fill,
                     const char* button) {
  return WidgetVisuals{Stroke{border_w, hex(border)}, Stroke{fg_w, hex(fg)}, hex(fill), hex(button), 3, 0};
}

uint8_t to_srgb_byte(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}

Color hsv(float h, float s, float v) {
  h = h - std::floor(h);
  const float i = std::floor(h * 6.0f), f = h * 6.0f - i;
  const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  float r, g, b;
  switch (static_cast<int>(i) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return Color::rgb(to_srgb_byte(r), to_srgb_byte(g), to_srgb_byte(b));
}

Color hidden_fade(Color c) {
  auto f = [](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, v * 0.75f + 0.5f)); };
  return Color{f(c.r), f(c.g), f(c.b), f(c.a)};
}

}  // namespace

ThemeVisuals theme_visuals(bool light) {
  ThemeVisuals v;
  v.dark_mode = !light;
  if (!light) {
    v.noninteractive = widget(1, "#3C3C3C", 1, "#8C8C8C", "#1B1B1B", "#1B1B1B");
    v.inactive = widget(1, "#3A4250", 1, "#999DA5", "#232A36", "#101118");
    v.hovered = widget(1, "#FFFFFF", 1.5f, "#FFFFFF", "#2B3341", "#101118");
    v.active = widget(1, "#FFFFFF", 2, "#F1F3F6", "#2F7BDC", "#373737");
    v.open = widget(1, "#3C3C3C", 1, "#D2D2D2", "#1B1B1B", "#101118");
    v.override_text = hex("#FFFFFF");
    v.selection_fill = hex("#3A425040");
    v.selection_stroke = Stroke{1, hex("#3A4250FF")};
    v.hyperlink = hex("#5AAAFF");
    v.extreme_background = hex("#101118");
    v.code_background = hex("#101118");
    v.warning_text = hex("#FF8F00");
    v.window_fill = hex("#141621");
    v.window_border = Stroke{1, hex("#3C3C3C")};
    v.panel_fill = hex("#161825");
    v.text_cursor = Stroke{2, hex("#C0DEFF")};
    v.colors = ThemeColors{hex("#574D18"), hex("#FFFFFF"), hex("#FF0000"), hex("#FFFFFF"),
                           Color::rgba_unmultiplied(255, 255, 255, 120), Color::rgba_unmultiplied(255, 255, 255, 51),
                           hex("#3FB950"),
                           // charts; the outline bytes are premultiplied as given
                           Color::rgb(16, 17, 24), Color::rgb(255, 255, 255), Color{60, 60, 60, 60},
                           Color{60, 60, 60, 60}};
  } else {
    v.noninteractive = widget(1, "#BEBEBE", 1, "#505050", "#F8F8F8", "#F8F8F8");
    v.inactive = widget(1, "#C7D1E3", 1, "#394150", "#E6EBF1", "#FFFFFF");
    v.hovered = widget(1, "#000000", 1.5f, "#000000", "#DDE3EA", "#FFFFFF");
    v.active = widget(1, "#000000", 2, "#1F2430", "#2F7BDC", "#A5A5A5");
    v.open = widget(1, "#A0A0A0", 1, "#000000", "#DCDCDC", "#FFFFFF");
    v.override_text = hex("#1F2430");
    v.selection_fill = hex("#C7D1E3");
    v.selection_stroke = Stroke{1, hex("#2F2F2F")};
    v.hyperlink = hex("#009BFF");
    v.extreme_background = hex("#FFFFFF");
    v.code_background = hex("#FFFFFF");
    v.warning_text = hex("#FF6400");
    v.window_fill = hex("#F6F7F9");
    v.window_border = Stroke{1, hex("#BEBEBE")};
    v.panel_fill = hex("#F1F3F6");
    v.text_cursor = Stroke{2, hex("#00537D")};
    v.colors = ThemeColors{hex("#FFE9A8"), hex("#2F7BDC"), hex("#CC2B2B"), hex("#1F2430"),
                           Color::rgba_unmultiplied(0, 0, 0, 80), Color::rgba_unmultiplied(0, 0, 0, 51),
                           hex("#1A7F37"),
                           // charts
                           Color::rgb(255, 255, 255), Color::rgb(47, 123, 220), Color{0, 0, 0, 40},
                           Color{0, 0, 0, 60}};
  }
  v.faint_background = Color::additive_luminance(5);
  v.error_text = hex("#FF0000");
  const Shadow black25{0, 0, 0, 0, Color::rgba_unmultiplied(0, 0, 0, 25)};
  v.window_shadow = black25;
  v.window_shadow.offset_x = 10, v.window_shadow.offset_y = 20, v.window_shadow.blur = 15;
  v.popup_shadow = black25;
  v.popup_shadow.offset_x = 6, v.popup_shadow.offset_y = 10, v.popup_shadow.blur = 8;
  return v;
}

Color mix_color(Color from, Color to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto ch = [t](uint8_t a, uint8_t b) {
    const float c = a + (static_cast<float>(b) - a) * t;
    return static_cast<uint8_t>(std::clamp(std::lround(c), 0L, 255L));
  };
  return Color::rgba_unmultiplied(ch(from.r, to.r), ch(from.g, to.g), ch(from.b, to.b), ch(from.a, to.a));
}

Color Palette::ring_color(bool by_key, const PaletteEntry& e, uint64_t index, uint64_t depth) const {
  const uint64_t n = colors.size();
  Color base;
  if (by_key) {
    base = e.color_key ? colors[*e.color_key % n] : fallback;
  } else {
    base = colors[index % n];
  }
  Color c = mix_color(base, target, std::min(static_cast<float>(depth) * 0.08f, 0.4f));
  return e.hidden ? hidden_fade(c) : c;
}

Color Palette::treemap_color(bool by_key, const PaletteEntry& e, uint64_t index, uint64_t depth) const {
  const uint64_t n = colors.size();
  Color base;
  if (by_key) {
    base = e.color_key ? colors[*e.color_key % n] : fallback;
  } else {
    base = e.folder ? colors[index % n] : fallback;
  }
  Color c = mix_color(base, target, std::min(static_cast<float>(depth) * 0.08f, 0.4f));
  return e.hidden ? hidden_fade(c) : c;
}

Palette chart_palette(bool dark, Color panel_fill) {
  Palette p;
  const float s = dark ? 0.4f : 0.5f, v = dark ? 0.3f : 0.78f;
  for (int i = 0; i < 12; ++i) p.colors.push_back(hsv((i + 2) / 12.0f, s, v));
  p.target = panel_fill;
  p.fallback = Color::rgb(0x80, 0x80, 0x80);
  return p;
}

}  // namespace qv::ui
