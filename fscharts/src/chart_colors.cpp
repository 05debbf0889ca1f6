/*
 * Scales colours by a layer's opacity and turns premultiplied colours into straight-alpha ones, as
 * two independent conversions with no shared state.
 */
#include "fscharts/chart_colors.hpp"

#include <algorithm>
#include <cmath>

namespace qv {

ui::Color fade_color(ui::Color c, float alpha) {
  const long scaled = std::lround(static_cast<float>(c.a) * alpha);
  const uint32_t a = static_cast<uint32_t>(std::clamp(scaled, 0L, 255L));
  if (a == 0) return ui::Color{};
  if (a == 255) return ui::Color{c.r, c.g, c.b, 255};
  auto ch = [a](uint8_t v) {
    const uint32_t x = v * a;
    // Divides by 255 with rounding, using only shifts: v 200 at alpha 128 gives x = 25600, then
    // (25728 + 100) >> 8 = 100.
    return static_cast<uint8_t>((x + 128 + ((x + 128) >> 8)) >> 8);
  };
  return ui::Color{ch(c.r), ch(c.g), ch(c.b), static_cast<uint8_t>(a)};
}

StraightColor StraightColor::from_premultiplied(ui::Color c) {
  if (c.a == 0 || c.a == 255) return StraightColor{c.r, c.g, c.b, c.a};
  auto ch = [a = c.a](uint8_t v) {
    const double x = static_cast<double>(v) * 255.0 / a + 0.5;
    return static_cast<uint8_t>(std::min(x, 255.0));
  };
  return StraightColor{ch(c.r), ch(c.g), ch(c.b), c.a};
}

}  // namespace qv
