#pragma once
// Glyphs kept outside the toolkit's atlas: rasterised fallback glyphs
// waiting to be added to a bake, with their coverage bitmaps.
//
// Plain data: safe to hand between threads.

#include <cstdint>
#include <vector>

namespace qv::ui {

// One glyph as a bake places it: its quad relative to the pen at the top of
// the line (pixels of the bake), its advance and, for a visible glyph, its
// coverage bitmap.
struct GlyphImage {
  char32_t code_point = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float advance = 0;
  uint16_t width = 0, height = 0;  // of the bitmap; 0 × 0 for a glyph without pixels
  uint32_t bitmap = 0;             // where its rows (width bytes each) start in the store's pixels
};

// The glyphs of several bakes over one pixel buffer: glyphs of different
// bakes may share a bitmap (the same face at the same pixel size).
struct GlyphStore {
  std::vector<uint8_t> pixels;
  std::vector<std::vector<GlyphImage>> bakes;

  // Appends `more` (bake by bake), its bitmaps moved behind this store's.
  void append(const GlyphStore& more);
};

}  // namespace qv::ui
