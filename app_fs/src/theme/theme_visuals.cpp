/*
 * Builds the visuals of the dark or the light theme and works out the colours of chart nodes.
 * theme_visuals takes one side of each colour pair and fills a ThemeVisuals with it. chart_palette
 * makes twelve hues, and ring_color and treemap_color both hand the choice among them to
 * node_color, differing only in when position counts. A palette needs its colours filled in before
 * a key or position is looked up, since the index is taken modulo their number.
 */
#include "app_fs/theme/theme_visuals.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qv::ui {
namespace {

Color hex(const char* text) { return Color::hex(text); }

// A colour of each theme: the dark one's, then the light one's.
struct ThemePair {
  const char* dark;
  const char* light;
};

// The widget states noninteractive, inactive, hovered, active and open:
// the foreground's width, then the colours of border, foreground, fill and
// button fill. Borders are 1 wide.
struct WidgetRow {
  float foreground_width;
  ThemePair border, foreground, fill, button;
};
// The rows are matched by index with the `states` array in theme_visuals, so both must keep the
// same order, and there must be a row for each state.
constexpr WidgetRow widget_rows[] = {
    {1, {"#3C3C3C", "#BEBEBE"}, {"#8C8C8C", "#505050"}, {"#1B1B1B", "#F8F8F8"}, {"#1B1B1B", "#F8F8F8"}},
    {1, {"#3A4250", "#C7D1E3"}, {"#999DA5", "#394150"}, {"#232A36", "#E6EBF1"}, {"#101118", "#FFFFFF"}},
    {1.5f, {"#FFFFFF", "#000000"}, {"#FFFFFF", "#000000"}, {"#2B3341", "#DDE3EA"}, {"#101118", "#FFFFFF"}},
    {2, {"#FFFFFF", "#000000"}, {"#F1F3F6", "#1F2430"}, {"#2F7BDC", "#2F7BDC"}, {"#373737", "#A5A5A5"}},
    {1, {"#3C3C3C", "#A0A0A0"}, {"#D2D2D2", "#000000"}, {"#1B1B1B", "#DCDCDC"}, {"#101118", "#FFFFFF"}},
};

// Encodes linear light as sRGB: the curve is a straight line near black and a power above it. For
// example 0.3 gives about 0.584, which is byte 149.
uint8_t to_srgb_byte(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}

Color hsv(float h, float s, float v) {
  // Only the fraction of the hue counts, so 13/12 is the same hue as 1/12.
  h = h - std::floor(h);
  const float i = std::floor(h * 6.0f), f = h * 6.0f - i;
  const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  float r, g, b;
  // A tiny negative hue can round up to exactly 1 above, which makes i 6; the remainder brings it
  // back to sector 0, red.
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
  // Adding 0.5 before the cast rounds to nearest: 200 becomes 150. Alpha shrinks by the same
  // quarter as the channels, so the faded colour stays premultiplied.
  auto f = [](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, v * 0.75f + 0.5f)); };
  return Color{f(c.r), f(c.g), f(c.b), f(c.a)};
}

// The colour of a chart node: by its key, else by its position when
// `positioned`, else the fallback; mixed toward the target the deeper it
// lies, and faded when hidden.
Color node_color(const Palette& p, bool by_key, bool positioned, const PaletteEntry& e, uint64_t index,
                 uint64_t depth) {
  const uint64_t n = p.colors.size();
  Color base = p.fallback;
  // Colouring by key takes precedence over position: an entry without a key gets the fallback even
  // when `positioned` is set. The remainder lets keys and indexes of any size pick a colour, so
  // with twelve colours index 14 takes colour 2.
  if (by_key) {
    if (e.color_key) base = p.colors[*e.color_key % n];
  } else if (positioned) {
    base = p.colors[index % n];
  }
  // Each level adds 8% of the target, up to 40% at depth 5; deeper nodes get no closer to it, so
  // they stay distinct from the target.
  Color c = mix_color(base, p.target, std::min(static_cast<float>(depth) * 0.08f, 0.4f));
  return e.hidden ? hidden_fade(c) : c;
}

}  // namespace

ThemeVisuals theme_visuals(bool light) {
  ThemeVisuals v;
  v.dark_mode = !light;
  // Text that Color::hex can't read gives a default Color rather than an error, so a mistyped
  // entry shows up only on screen.
  const auto pick = [light](ThemePair p) { return hex(light ? p.light : p.dark); };
  // Takes finished Color values, for entries whose alpha or premultiplied bytes are given as
  // numbers.
  const auto of_theme = [light](Color dark, Color bright) { return light ? bright : dark; };
  WidgetVisuals* states[] = {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open};
  for (size_t i = 0; i < std::size(states); ++i) {
    const WidgetRow& w = widget_rows[i];
    *states[i] = WidgetVisuals{Stroke{1, pick(w.border)}, Stroke{w.foreground_width, pick(w.foreground)},
                               pick(w.fill), pick(w.button), 3, 0};
  }
  v.override_text = pick({"#FFFFFF", "#1F2430"});
  v.selection_fill = pick({"#3A425040", "#C7D1E3"});
  v.selection_stroke = Stroke{1, pick({"#3A4250FF", "#2F2F2F"})};
  v.hyperlink = pick({"#5AAAFF", "#009BFF"});
  v.extreme_background = pick({"#101118", "#FFFFFF"});
  v.code_background = v.extreme_background;
  v.warning_text = pick({"#FF8F00", "#FF6400"});
  v.window_fill = pick({"#141621", "#F6F7F9"});
  v.window_border = Stroke{1, pick({"#3C3C3C", "#BEBEBE"})};
  v.panel_fill = pick({"#161825", "#F1F3F6"});
  v.text_cursor = Stroke{2, pick({"#C0DEFF", "#00537D"})};
  v.colors = ThemeColors{
      .label_highlight = pick({"#574D18", "#FFE9A8"}),
      .focus_outline = pick({"#FFFFFF", "#2F7BDC"}),
      .status_alert = pick({"#FF0000", "#CC2B2B"}),
      .icon_hover = pick({"#FFFFFF", "#1F2430"}),
      .ring_outline = of_theme(Color::rgba_unmultiplied(255, 255, 255, 120), Color::rgba_unmultiplied(0, 0, 0, 80)),
      .ring_overlay = of_theme(Color::rgba_unmultiplied(255, 255, 255, 51), Color::rgba_unmultiplied(0, 0, 0, 51)),
      .live_accent = pick({"#3FB950", "#1A7F37"}),
      // charts; the outline bytes are premultiplied as given
      .chart_background = of_theme(Color::rgb(16, 17, 24), Color::rgb(255, 255, 255)),
      .chart_highlight = of_theme(Color::rgb(255, 255, 255), Color::rgb(47, 123, 220)),
      .treemap_outline = of_theme(Color{60, 60, 60, 60}, Color{0, 0, 0, 40}),
      .treemap_outline_hidden = of_theme(Color{60, 60, 60, 60}, Color{0, 0, 0, 60}),
  };
  v.faint_background = Color::additive_luminance(5);
  v.error_text = hex("#FF0000");
  // Only the colour is shared by the two shadows; the zero offsets and blur are replaced in each
  // copy below.
  const Shadow black25{0, 0, 0, 0, Color::rgba_unmultiplied(0, 0, 0, 25)};
  v.window_shadow = black25;
  v.window_shadow.offset_x = 10, v.window_shadow.offset_y = 20, v.window_shadow.blur = 15;
  v.popup_shadow = black25;
  v.popup_shadow.offset_x = 6, v.popup_shadow.offset_y = 10, v.popup_shadow.blur = 8;
  return v;
}

Color mix_color(Color from, Color to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // The cast to float lets the difference go below zero when the channel falls: from 128 to 22 at
  // t = 0.4 gives 85.6, so 86.
  auto ch = [t](uint8_t a, uint8_t b) {
    const float c = a + (static_cast<float>(b) - a) * t;
    return static_cast<uint8_t>(std::clamp(std::lround(c), 0L, 255L));
  };
  return Color::rgba_unmultiplied(ch(from.r, to.r), ch(from.g, to.g), ch(from.b, to.b), ch(from.a, to.a));
}

Color Palette::ring_color(bool by_key, const PaletteEntry& e, uint64_t index, uint64_t depth) const {
  return node_color(*this, by_key, true, e, index, depth);
}

// Without keys, only folders are coloured by position; files get the fallback. Rings use the
// position for both.
Color Palette::treemap_color(bool by_key, const PaletteEntry& e, uint64_t index, uint64_t depth) const {
  return node_color(*this, by_key, e.folder, e, index, depth);
}

Palette chart_palette(bool dark, Color panel_fill) {
  Palette p;
  const float s = dark ? 0.4f : 0.5f, v = dark ? 0.3f : 0.78f;
  // The hues start at 60 degrees and go up in steps of 30. The last two, at i = 10 and 11, reach
  // 12/12 and 13/12 and wrap to 0 and 30 degrees.
  for (int i = 0; i < 12; ++i) p.colors.push_back(hsv((i + 2) / 12.0f, s, v));
  // Mixing toward the panel's own fill makes deeper nodes sink into the background.
  p.target = panel_fill;
  p.fallback = Color::rgb(0x80, 0x80, 0x80);
  return p;
}

}  // namespace qv::ui
