/*
 * Supplies the window icon as a square texture sized for the display's scale, rebuilding it when
 * that scale changes. Source pixels are box-averaged with their colour weighted by alpha, so
 * transparent pixels don't tint the edges. The cache then divides the alpha back out before it
 * makes the texture.
 */
#include "app/window_chrome/window_icon_cache.hpp"

#include <algorithm>
#include <cmath>

namespace qv {

std::vector<unsigned char> resample_icon(const std::vector<unsigned char>& rgba, int w, int h, int n) {
  std::vector<unsigned char> out(static_cast<std::size_t>(n) * n * 4, 0);
  if (w <= 0 || h <= 0 || n <= 0) return out;
  for (int ty = 0; ty < n; ++ty) {
    // Each target row averages the source rows from y0 up to y1. Shrinking 64 rows to 20 gives
    // 0-3, 3-6 and so on; enlarging 8 to 20 gives an empty span, which the max widens to one row,
    // so rows repeat.
    const int y0 = ty * h / n;
    const int y1 = std::max((ty + 1) * h / n, y0 + 1);
    for (int tx = 0; tx < n; ++tx) {
      const int x0 = tx * w / n;
      const int x1 = std::max((tx + 1) * w / n, x0 + 1);
      uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
      for (int y = y0; y < std::min(y1, h); ++y)
        for (int x = x0; x < std::min(x1, w); ++x) {
          const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
          r += p[0] * p[3] / 255;
          g += p[1] * p[3] / 255;
          b += p[2] * p[3] / 255;
          a += p[3];
          ++count;
        }
      if (count == 0) continue;
      unsigned char* q = &out[(static_cast<std::size_t>(ty) * n + tx) * 4];
      q[0] = static_cast<unsigned char>(r / count);
      q[1] = static_cast<unsigned char>(g / count);
      q[2] = static_cast<unsigned char>(b / count);
      q[3] = static_cast<unsigned char>(a / count);
    }
  }
  return out;
}

int icon_texture_side(float ppp) { return std::max(1, static_cast<int>(std::lround(20.0f * ppp))); }

const GlTexture& WindowIconCache::texture(float ppp) {
  if (!available()) return texture_;
  if (!texture_.empty() && ppp_ == ppp) return texture_;
  const int n = icon_texture_side(ppp);
  std::vector<unsigned char> pixels = resample_icon(icon_->rgba, icon_->width, icon_->height, n);
  // The renderer blends straight alpha: undo the premultiplication.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    // Zero alpha would divide by zero, and full alpha leaves the colour unchanged.
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<unsigned char>(std::min(255u, pixels[i + c] * 255u / a));
  }
  texture_ = make_ ? make_(pixels, n, n) : GlTexture(pixels, n, n);
  ppp_ = ppp;
  ++rebuilds_;
  return texture_;
}

}  // namespace qv
