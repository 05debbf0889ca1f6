#pragma once
// Colour arithmetic of the charts: fading a layer of cells by its opacity
// (the zoom transition), and the straight-alpha form the SVG file takes.

#include <cstdint>

#include "app_fs/theme/theme_visuals.hpp"
#include "app_fs/view_model/view_node_cache.hpp"

namespace qv {

// What the palette reads of one node of the chart data.
inline ui::PaletteEntry palette_entry(const ViewNodeData& d) {
  return ui::PaletteEntry{d.color_key ? std::optional<uint64_t>(*d.color_key) : std::nullopt, d.is_folder, d.hidden};
}

// The premultiplied colour drawn at layer opacity `alpha` (0..1): the alpha
// byte scaled and rounded; 0 gives transparent black, 255 the colour as it
// is; otherwise each colour byte times alpha / 255, rounded.
ui::Color fade_color(ui::Color color, float alpha);

// A colour with straight (not premultiplied) alpha, red in the lowest byte.
struct StraightColor {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const StraightColor&, const StraightColor&) = default;

  // Between alpha 1 and 254 each colour byte becomes v × 255 / a + 0.5,
  // clamped to 255 and truncated; alpha 0 and 255 keep the bytes.
  static StraightColor from_premultiplied(ui::Color c);
};

}  // namespace qv
