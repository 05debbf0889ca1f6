#pragma once
// The application icon of the window menu button: the embedded image,
// resampled to 20 points at the display's pixels per point and kept as a
// texture until that factor changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/shell/gl_texture.hpp"
#include "app/shell/window_shell.hpp"

namespace qv {

// Box-averages `icon` (straight RGBA, w × h) down or up to n × n pixels:
// target pixel (tx, ty) covers source columns tx·w/n to max((tx+1)·w/n,
// start + 1), rows likewise; colour channels are weighted by alpha. The
// result is premultiplied RGBA.
std::vector<unsigned char> resample_icon(const std::vector<unsigned char>& rgba, int w, int h, int n);

// The side in pixels of the icon texture: max(1, round(20 × ppp)).
int icon_texture_side(float pixels_per_point);

class WindowIconCache {
 public:
  // Makes a texture from straight-alpha RGBA pixels (width × height).
  using TextureMaker = std::function<GlTexture(std::span<const unsigned char> rgba, int width, int height)>;

  explicit WindowIconCache(std::optional<WindowIcon> icon) : icon_(std::move(icon)) {}
  bool available() const { return icon_.has_value() && icon_->width > 0; }
  // The texture for this factor, rebuilt when the factor changed (through
  // the texture maker: GL unless replaced).
  const GlTexture& texture(float pixels_per_point);
  int rebuilds() const { return rebuilds_; }
  // Replaces GL texture creation (windowless frames); drops the current texture.
  void set_texture_maker(TextureMaker make) {
    make_ = std::move(make);
    texture_ = GlTexture();
    ppp_.reset();
  }

 private:
  std::optional<WindowIcon> icon_;
  TextureMaker make_;
  GlTexture texture_;
  std::optional<float> ppp_;
  int rebuilds_ = 0;
};

}  // namespace qv
