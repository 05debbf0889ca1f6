/*
 * Joins one batch of glyphs to another, bake by bake, moving each bitmap offset past the pixels
 * already held: behind 100 bytes, offset 40 becomes 140.
 */
#include "uiutils/imgui_ext/glyph_store.hpp"

namespace qv::ui {

void GlyphStore::append(const GlyphStore& more) {
  const auto shift = static_cast<uint32_t>(pixels.size());
  pixels.insert(pixels.end(), more.pixels.begin(), more.pixels.end());
  if (bakes.size() < more.bakes.size()) bakes.resize(more.bakes.size());
  for (std::size_t b = 0; b < more.bakes.size(); ++b)
    for (GlyphImage g : more.bakes[b]) {
      g.bitmap += shift;
      bakes[b].push_back(g);
    }
}

}  // namespace qv::ui
