#pragma once
// The look of the application: the dark and light themes (a pure function
// of the choice), the program's own theme colours, colour mixing and the
// chart palette of the treemap and ring chart. Plain data, no toolkit: the
// chart export reads the same colours without a window.
//
// Widgets that need a colour build the visuals again from the context's
// dark-mode flag; nothing else is stored. Interface thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_fs/theme/color.hpp"

namespace qv::ui {

struct Stroke {
  float width = 0;
  Color color;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Color color;
};

// One widget state.
struct WidgetVisuals {
  Stroke border;      // bg stroke
  Stroke foreground;  // text and icons
  Color fill;         // checkboxes and similar
  Color button_fill;
  float rounding = 3;
  float expansion = 0;
};

// The program's own colours.
struct ThemeColors {
  Color label_highlight;
  Color focus_outline;
  Color status_alert;
  Color icon_hover;
  Color ring_outline;
  Color ring_overlay;
  Color live_accent;
  // The charts: background, hovered and selected highlight, treemap cell
  // outlines of normal and of hidden nodes.
  Color chart_background;
  Color chart_highlight;
  Color treemap_outline;
  Color treemap_outline_hidden;
};

struct ThemeVisuals {
  bool dark_mode = true;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  std::optional<Color> override_text;
  Color selection_fill;
  Stroke selection_stroke;
  Color hyperlink;
  Color faint_background;
  Color extreme_background;
  Color code_background;
  Color warning_text;
  Color error_text;
  Color window_fill;
  Stroke window_border;
  float window_rounding = 6;
  Shadow window_shadow;
  float menu_rounding = 6;
  Shadow popup_shadow;
  Color panel_fill;
  Stroke text_cursor;
  float text_cursor_blink_seconds = 0.5f;
  float resize_corner = 12;
  float disabled_alpha = 0.5f;
  ThemeColors colors;

  // The text colour: the override when set, else the non-interactive foreground.
  Color text() const { return override_text.value_or(noninteractive.foreground.color); }
  // The text colour faded to alpha × 0.6.
  Color weak_text() const { return text().multiplied(0.6f); }
  Color text_field_background() const { return extreme_background; }
};

// The light theme for true, the dark one for false.
ThemeVisuals theme_visuals(bool light);

// Mixes premultiplied colours channel by channel (t clamped to 0..1) and
// takes the result as straight alpha.
Color mix_color(Color from, Color to, float t);

// What a palette colours: one node of a chart.
struct PaletteEntry {
  std::optional<uint64_t> color_key;
  bool folder = false;
  bool hidden = false;
};

struct Palette {
  std::vector<Color> colors;  // never empty
  Color target;               // deeper cells mix toward it
  Color fallback;             // entries without a palette colour

  Color ring_color(bool by_key, const PaletteEntry& entry, uint64_t index, uint64_t depth) const;
  Color treemap_color(bool by_key, const PaletteEntry& entry, uint64_t index, uint64_t depth) const;
};

// The 12-colour chart palette of a theme; `panel_fill` is the style's.
Palette chart_palette(bool dark, Color panel_fill);

}  // namespace qv::ui
