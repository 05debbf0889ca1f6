#pragma once
// The GPU texture of the font atlas. Where the GL context can swizzle
// (GL 3.3 and later) it holds the atlas's coverage as one byte per pixel,
// drawn as white with that coverage as alpha; otherwise as RGBA pixels. It
// is made whole for a new atlas; when glyphs were added to an atlas, only
// the rows that changed go to the GPU, into the storage it already has, so
// adding glyphs takes no fresh memory on the interface thread.
//
// Needs the window's GL context; main thread only. Release it before the
// context goes.

#include <cstdint>
#include <vector>

#include "uiutils/imgui_ext/font_set.hpp"

namespace qv {

class FontTexture {
 public:
  FontTexture() = default;
  ~FontTexture() { release(); }
  FontTexture(const FontTexture&) = delete;
  FontTexture& operator=(const FontTexture&) = delete;

  // Makes the texture from a built atlas and gives the atlas its id.
  void make(ImFontAtlas& atlas);
  // Follows a change of the atlas: made anew, or the changed rows uploaded.
  void follow(ImFontAtlas& atlas, const ui::AtlasChange& change);
  void release();
  bool single_channel() const { return single_channel_; }

 private:
  void upload_rows(const ImFontAtlas& atlas, int first, int end);

  unsigned name_ = 0;
  bool single_channel_ = false;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> rgba_;  // the pixels as uploaded, without swizzling
};

}  // namespace qv
