/*
 * Converts colours between hex text, straight-alpha bytes and the premultiplied bytes a Color
 * stores. Text goes through hex into rgba_unmultiplied, which scales the channels by alpha. On the
 * way out, to_imu32 undoes that with to_unmultiplied before packing.
 */
#include "app_fs/theme/color.hpp"

#include <algorithm>
#include <cmath>

namespace qv::ui {
namespace {

uint8_t round_byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Color Color::rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return Color{r, g, b, 255};
  if (a == 0) return Color{};
  const float f = a / 255.0f;
  return Color{round_byte(r * f), round_byte(g * f), round_byte(b * f), a};
}

Color Color::hex(std::string_view text) {
  if (text.size() != 7 && text.size() != 9) return Color{};
  if (text[0] != '#') return Color{};
  uint8_t bytes[4] = {0, 0, 0, 255};
  // Each pass reads one digit pair: in "#FF8000", i = 2 reads characters 3 and 4 and sets bytes[1]
  // to 128. Seven characters leave bytes[3] at 255, so the colour is opaque.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return Color{};
    bytes[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgba_unmultiplied(bytes[0], bytes[1], bytes[2], bytes[3]);
}

void Color::to_unmultiplied(uint8_t out[4]) const {
  if (a == 0 || a == 255) {
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    return;
  }
  // Dividing is fine here, as zero alpha has returned above. A channel larger than its alpha would
  // pass 255, and round_byte caps it.
  const float f = 255.0f / a;
  out[0] = round_byte(r * f), out[1] = round_byte(g * f), out[2] = round_byte(b * f), out[3] = a;
}

uint32_t Color::to_imu32() const {
  uint8_t s[4];
  to_unmultiplied(s);
  // The toolkit's default packing (no BGRA option): red in the lowest byte.
  return uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16 | uint32_t{s[3]} << 24;
}

// Alpha is scaled along with the channels, which keeps the result premultiplied.
Color Color::multiplied(float factor) const {
  return Color{round_byte(r * factor), round_byte(g * factor), round_byte(b * factor), round_byte(a * factor)};
}

}  // namespace qv::ui
