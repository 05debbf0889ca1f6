#pragma once
// Glyphs of fallback faces, rasterised with FreeType as the toolkit's
// FreeType builder would merge them into a bake: same size request, same
// hinting, the quad placed on the bake's own baseline. Runs on a worker: it
// touches nothing of the toolkit.
//
// Thread-safe (each call has a FreeType library of its own).

#include <memory>
#include <span>
#include <vector>

#include "uiutils/imgui_ext/glyph_store.hpp"

namespace qv::ui {

struct FallbackFace {
  std::shared_ptr<const std::vector<unsigned char>> bytes;
  int face_index = 0;
};

// Adds to `store` (one list of glyphs per pixel size, made when missing)
// the glyph of each code point at each size, taken from the first face that
// has it; bakes of equal pixel size share one bitmap. A glyph's quad is
// placed on the baseline (y 0): the bake it joins moves it down by its own
// rounded ascent, as the builder does. Answers the code points no face has.
// A face FreeType cannot open is passed over.
std::vector<char32_t> rasterize_fallback_glyphs(std::span<const FallbackFace> faces,
                                                std::span<const char32_t> code_points,
                                                std::span<const float> pixel_sizes, GlyphStore& store);

}  // namespace qv::ui
