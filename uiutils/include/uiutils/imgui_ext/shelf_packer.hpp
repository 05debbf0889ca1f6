#pragma once
// Places bitmaps on shelves, left to right, inside a fixed rectangle (the
// room an atlas keeps free for glyphs added later), with a clear pixel
// around each so that a scaled glyph never samples its neighbour. A packer
// is a small value: copy it, place a batch, keep the copy when it fit.
//
// Pure: safe on any thread.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "uiutils/imgui_ext/glyph_store.hpp"

namespace qv::ui {

struct ShelfPlace {
  uint16_t x = 0, y = 0;  // within the room
};

class ShelfPacker {
 public:
  ShelfPacker() = default;
  ShelfPacker(int width, int height) : width_(width), height_(height) {}

  // The place for a w × h bitmap, or none when the room is full (the packer
  // then stays as it was).
  std::optional<ShelfPlace> place(int w, int h);
  // The rows used so far, from the top of the room.
  int used_rows() const { return shelf_ > 0 ? y_ + shelf_ + 1 : y_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  int x_ = 1, y_ = 1, shelf_ = 0;
};

// Places every bitmap of `store` once (glyphs sharing a bitmap share its
// place), tallest first; the places by bitmap offset. None when they do not
// all fit, `packer` then unchanged.
std::optional<std::unordered_map<uint32_t, ShelfPlace>> place_bitmaps(ShelfPacker& packer, const GlyphStore& store);

}  // namespace qv::ui
