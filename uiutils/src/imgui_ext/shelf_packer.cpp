/*
 * Packs bitmaps left to right in rows, or shelves, with a pixel left free between neighbours.
 * place_bitmaps works on a copy of the packer, so the caller's packer changes only when everything
 * fits.
 */
#include "uiutils/imgui_ext/shelf_packer.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

namespace qv::ui {

std::optional<ShelfPlace> ShelfPacker::place(int w, int h) {
  // A bitmap needs a free pixel on both sides, so a width of 64 takes at most 62.
  if (w + 2 > width_ || h < 0 || w < 0) return std::nullopt;
  int x = x_, y = y_, shelf = shelf_;
  if (x + w + 1 > width_) {
    y += shelf + 1;
    x = 1;
    shelf = 0;
  }
  // Nothing is stored before this point, so a failed call leaves the packer as it was.
  if (y + h + 1 > height_) return std::nullopt;
  x_ = x + w + 1;
  y_ = y;
  shelf_ = std::max(shelf, h);
  return ShelfPlace{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
}

std::optional<std::unordered_map<uint32_t, ShelfPlace>> place_bitmaps(ShelfPacker& packer, const GlyphStore& store) {
  struct Bitmap {
    uint32_t offset;
    uint16_t width, height;
  };
  std::vector<Bitmap> bitmaps;
  std::unordered_map<uint32_t, ShelfPlace> places;
  for (const auto& bake : store.bakes)
    for (const GlyphImage& g : bake)
      if (g.width > 0 && g.height > 0 && places.try_emplace(g.bitmap).second)
        bitmaps.push_back(Bitmap{g.bitmap, g.width, g.height});
  std::sort(bitmaps.begin(), bitmaps.end(), [](const Bitmap& a, const Bitmap& b) {
    // Tallest first, then widest, which wastes less shelf height; the offset breaks ties so the
    // order is repeatable.
    return std::tie(b.height, b.width, a.offset) < std::tie(a.height, a.width, b.offset);
  });
  ShelfPacker trial = packer;
  for (const Bitmap& bm : bitmaps) {
    const std::optional<ShelfPlace> at = trial.place(bm.width, bm.height);
    if (!at) return std::nullopt;
    places[bm.offset] = *at;
  }
  packer = trial;
  return places;
}

}  // namespace qv::ui
