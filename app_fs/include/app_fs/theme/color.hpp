#pragma once
// Color: red, green, blue and alpha bytes, kept premultiplied by alpha, as
// the design's colour arithmetic expects. The toolkit draws straight alpha:
// to_imu32() converts at the draw boundary. Plain data: the charts and
// their SVG export use it without the toolkit.

#include <cstdint>
#include <string_view>

namespace qv::ui {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied

  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return Color{r, g, b, 255}; }
  // From straight (not premultiplied) bytes.
  static Color rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  // "#RRGGBB" or "#RRGGBBAA" with straight alpha; transparent black when malformed.
  static Color hex(std::string_view text);
  // Grey of `value` with alpha 0: added on top rather than blended.
  static constexpr Color additive_luminance(uint8_t value) { return Color{value, value, value, 0}; }
  static constexpr Color transparent() { return Color{}; }

  // The colour in the toolkit's packed straight-alpha form.
  uint32_t to_imu32() const;
  // Every channel (alpha included) multiplied by `factor`, rounded.
  Color multiplied(float factor) const;
  // Straight-alpha view: the channel divided by alpha.
  void to_unmultiplied(uint8_t out[4]) const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace qv::ui
