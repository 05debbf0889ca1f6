/*
 * Owns one OpenGL texture name, filled once from RGBA bytes and given back in the destructor.
 * Moves hand the name over and leave 0 behind, the value the destructor skips. Construction and
 * destruction both need the GL context to be current.
 */
#include "app/shell/gl_texture.hpp"

#include <GL/gl.h>

#include <utility>

namespace qv {

// Reads width * height * 4 bytes from rgba without checking its size, so a 2 by 3 picture needs
// 24. The new texture stays bound afterwards.
GlTexture::GlTexture(std::span<const unsigned char> rgba, int width, int height) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  name_ = name;
}

GlTexture::~GlTexture() {
  if (name_ != 0 && owned_) {
    GLuint name = name_;
    glDeleteTextures(1, &name);
  }
}

GlTexture::GlTexture(GlTexture&& other) noexcept
    : name_(std::exchange(other.name_, 0)), owned_(std::exchange(other.owned_, true)) {}

GlTexture& GlTexture::operator=(GlTexture&& other) noexcept {
  if (this != &other) {
    // Takes the present name into a local, whose destructor deletes it at the end of this block.
    GlTexture old(std::move(*this));
    name_ = std::exchange(other.name_, 0);
    owned_ = std::exchange(other.owned_, true);
  }
  return *this;
}

}  // namespace qv
