// Bitmaps on shelves in the atlas's room: each placed once, apart from its
// neighbours by a clear pixel, inside the room; a batch that does not fit
// leaves the packer as it was.
#include "uiutils/imgui_ext/shelf_packer.hpp"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

// Adds a w × h bitmap to the store's pixels; answers its offset.
uint32_t add_bitmap(GlyphStore& store, uint16_t w, uint16_t h) {
  const auto offset = static_cast<uint32_t>(store.pixels.size());
  store.pixels.resize(store.pixels.size() + std::size_t(w) * h, 1);
  return offset;
}

GlyphImage glyph(char32_t c, uint16_t w, uint16_t h, uint32_t bitmap) {
  return GlyphImage{c, 0, 0, float(w), float(h), float(w), w, h, bitmap};
}

TEST(ShelfPacker, PlacesLeftToRightThenOnANewShelf) {
  ShelfPacker p(20, 20);
  struct Case {
    int w, h;
    std::optional<std::pair<int, int>> at;
  };
  const Case cases[] = {
      {5, 4, std::pair{1, 1}},   // a clear pixel around every bitmap
      {6, 6, std::pair{7, 1}},   // the shelf grows to the tallest
      {6, 2, std::pair{1, 8}},   // 14 + 6 leaves no margin on the right: the next shelf, below the tallest
      {3, 3, std::pair{8, 8}},
      {19, 1, std::nullopt},     // wider than the room with its margins
      {5, 12, std::nullopt},     // the room has 11 rows left below the shelf's top
      {5, 11, std::pair{12, 8}},  // but this fits on the current shelf
  };
  for (const Case& c : cases) {
    const auto at = p.place(c.w, c.h);
    if (!c.at) {
      EXPECT_FALSE(at) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_TRUE(at) << c.w << "x" << c.h;
    EXPECT_EQ((std::pair<int, int>(at->x, at->y)), *c.at) << c.w << "x" << c.h;
  }
  EXPECT_EQ(p.used_rows(), 8 + 11 + 1);
}

TEST(ShelfPacker, ABatchFitsWholeOrNotAtAll) {
  GlyphStore store;
  store.bakes.resize(2);
  const uint32_t shared = add_bitmap(store, 8, 8);
  store.bakes[0] = {glyph(U'中', 8, 8, shared), glyph(U'　', 0, 0, 0), glyph(U'文', 4, 9, add_bitmap(store, 4, 9))};
  store.bakes[1] = {glyph(U'中', 8, 8, shared)};  // a bake of the same size shows the same bitmap

  ShelfPacker small(12, 12);
  EXPECT_FALSE(place_bitmaps(small, store));
  EXPECT_EQ(small.used_rows(), 1) << "unchanged";

  ShelfPacker room(40, 40);
  const auto places = place_bitmaps(room, store);
  ASSERT_TRUE(places);
  EXPECT_EQ(places->size(), 2u) << "two bitmaps; the space has none";
  // The tallest first.
  EXPECT_EQ(places->at(store.bakes[0][2].bitmap).x, 1);
  EXPECT_EQ(places->at(shared).x, 1 + 4 + 1);
  EXPECT_EQ(room.used_rows(), 1 + 9 + 1);
  // A later batch goes on after it.
  GlyphStore more;
  more.bakes.resize(1);
  more.bakes[0] = {glyph(U'字', 3, 3, add_bitmap(more, 3, 3))};
  const auto later = place_bitmaps(room, more);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->begin()->second.x, 1 + 4 + 1 + 8 + 1);
}

TEST(GlyphStore, AppendMovesTheBitmapsBehind) {
  GlyphStore a, b;
  a.bakes.resize(1);
  a.bakes[0] = {glyph(U'中', 2, 2, add_bitmap(a, 2, 2))};
  b.bakes.resize(2);
  b.bakes[1] = {glyph(U'文', 3, 1, add_bitmap(b, 3, 1))};
  a.append(b);
  ASSERT_EQ(a.bakes.size(), 2u);
  EXPECT_EQ(a.pixels.size(), 7u);
  EXPECT_EQ(a.bakes[1][0].bitmap, 4u);
}

}  // namespace
}  // namespace qv::ui
