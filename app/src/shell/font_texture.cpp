/*
 * Keeps an OpenGL texture in step with ImGui's 8-bit font atlas. A rebuilt or resized atlas is
 * uploaded whole, otherwise only the changed rows are sent. The pixels are stored as one channel
 * where the context can swizzle, else as white RGBA with the coverage in alpha. Every call that
 * touches the texture needs its GL context to be current.
 */
#include "app/shell/font_texture.hpp"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace qv {
namespace {

// Texture swizzling is core since OpenGL 3.3: "3.2" gives false, "4.1" true. A string that doesn't
// start with the number, as in OpenGL ES, also gives false and selects the RGBA path.
bool context_swizzles() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  return major > 3 || (major == 3 && minor >= 3);
}

// Binds `name` for the duration, then the texture bound before.
class Bound {
 public:
  explicit Bound(unsigned name) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
    glBindTexture(GL_TEXTURE_2D, name);
  }
  ~Bound() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

 private:
  GLint previous_ = 0;
};

}  // namespace

void FontTexture::make(ImFontAtlas& atlas) {
  if (atlas.TexPixelsAlpha8 == nullptr) return;
  if (name_ == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    name_ = name;
    // Decided together with the name, so that later row uploads use the format the texture was
    // created with.
    single_channel_ = context_swizzles();
  }
  width_ = atlas.TexWidth;
  height_ = atlas.TexHeight;
  Bound bound(name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are tightly packed. With the default alignment of 4, a 510-byte row would be read as 512
  // bytes and the glyphs would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (single_channel_) {
    // Sampling yields (1, 1, 1, coverage), the same as the RGBA branch stores.
    const GLint white_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_coverage);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width_, height_, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.TexPixelsAlpha8);
  } else {
    // Kept as a member so that upload_rows() can convert just the changed rows.
    rgba_.assign(static_cast<std::size_t>(width_) * height_, 0);
    const unsigned char* a = atlas.TexPixelsAlpha8;
    for (std::size_t i = 0; i < rgba_.size(); ++i) rgba_[i] = IM_COL32(255, 255, 255, a[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
  }
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name_)));
}

void FontTexture::upload_rows(const ImFontAtlas& atlas, int first, int end) {
  // With another atlas size the row offsets would no longer match the texture; such a change has
  // to go through make().
  if (name_ == 0 || atlas.TexPixelsAlpha8 == nullptr || atlas.TexWidth != width_ || atlas.TexHeight != height_) return;
  first = std::clamp(first, 0, height_);
  // Clamping to the already clamped first keeps the range valid: rows 10 to 5 become 10 to 10 and
  // nothing is sent.
  end = std::clamp(end, first, height_);
  if (end == first) return;
  Bound bound(name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Offset in pixels: row 3 of a 512-wide atlas starts at 1536.
  const std::size_t begin = static_cast<std::size_t>(first) * width_;
  if (single_channel_) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, width_, end - first, GL_RED, GL_UNSIGNED_BYTE,
                    atlas.TexPixelsAlpha8 + begin);
  } else {
    const std::size_t stop = static_cast<std::size_t>(end) * width_;
    for (std::size_t i = begin; i < stop; ++i) rgba_[i] = IM_COL32(255, 255, 255, atlas.TexPixelsAlpha8[i]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, width_, end - first, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data() + begin);
  }
}

void FontTexture::follow(ImFontAtlas& atlas, const ui::AtlasChange& change) {
  // glTexSubImage2D cannot resize a texture, so a new size needs make() even when the atlas isn't
  // reported as rebuilt.
  if (change.rebuilt || atlas.TexWidth != width_ || atlas.TexHeight != height_)
    make(atlas);
  else
    upload_rows(atlas, change.first_row, change.end_row);
}

void FontTexture::release() {
  if (name_ == 0) return;
  GLuint name = name_;
  glDeleteTextures(1, &name);
  // Zero makes a second release() harmless and has the next make() create a new texture and check
  // the context again.
  name_ = 0;
}

}  // namespace qv
