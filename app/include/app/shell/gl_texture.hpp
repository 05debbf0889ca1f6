#pragma once
// A GL texture from RGBA pixels, sampled linearly and clamped at the edges
// (no mipmaps). Needs the window's GL context; main thread only.

#include <cstdint>
#include <span>

namespace qv {

class GlTexture {
 public:
  GlTexture() = default;
  // `rgba` holds width × height straight-alpha pixels.
  GlTexture(std::span<const unsigned char> rgba, int width, int height);
  // A stand-in carrying `name` that owns no GL object and never touches GL
  // (windowless frames: the toolkit only passes the id along).
  static GlTexture stand_in(unsigned name) {
    GlTexture t;
    t.name_ = name;
    t.owned_ = false;
    return t;
  }
  ~GlTexture();
  GlTexture(GlTexture&& other) noexcept;
  GlTexture& operator=(GlTexture&& other) noexcept;
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;

  // As the toolkit's texture id (0 when empty).
  void* id() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(name_)); }
  bool empty() const { return name_ == 0; }

 private:
  unsigned name_ = 0;
  bool owned_ = true;
};

}  // namespace qv
