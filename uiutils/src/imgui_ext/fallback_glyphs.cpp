/*
 * Rasterises with FreeType the code points that the fallback faces can supply, at each requested
 * pixel size. A code point goes to the first face that has it; each face then renders its share
 * once per distinct size. The bitmaps are appended to the store's one pixel buffer, and the glyph
 * records refer to them by offset. Code points found in no face are returned to the caller.
 */
#include "uiutils/imgui_ext/fallback_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>

namespace qv::ui {
namespace {

// 26.6 fixed point rounded up to whole pixels, as the toolkit's builder does.
long ceil_pixels(FT_Pos x) { return ((x + 63) & -64) / 64; }

class Library {
 public:
  Library() {
    // With a null library no Face opens, so all the code points come back as not found.
    if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
  }
  ~Library() {
    if (lib_) FT_Done_FreeType(lib_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

// Owns one open face; get() is null when the bytes are missing, cannot be opened as a font or have
// no Unicode charmap. FreeType reads the bytes in place, so they must outlive this object.
class Face {
 public:
  Face(FT_Library lib, const FallbackFace& f) {
    if (!lib || !f.bytes || f.bytes->empty()) return;
    if (FT_New_Memory_Face(lib, f.bytes->data(), static_cast<FT_Long>(f.bytes->size()), f.face_index, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) {
      FT_Done_Face(face_);
      face_ = nullptr;
    }
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  FT_Face get() const { return face_; }

 private:
  FT_Face face_ = nullptr;
};

// The size request of the toolkit's builder: the real dimension (ascender
// to descender) of the whole pixel size.
bool set_pixel_size(FT_Face face, float pixel_size) {
  FT_Size_RequestRec req{};
  req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  // The size is cut to whole pixels and put in 26.6 fixed point: 13.7 becomes 13 * 64 = 832. The
  // width left at zero follows the height.
  req.height = static_cast<FT_Long>(static_cast<uint32_t>(pixel_size)) * 64;
  return FT_Request_Size(face, &req) == 0;
}

}  // namespace

std::vector<char32_t> rasterize_fallback_glyphs(std::span<const FallbackFace> faces,
                                                std::span<const char32_t> code_points,
                                                std::span<const float> pixel_sizes, GlyphStore& store) {
  if (store.bakes.size() < pixel_sizes.size()) store.bakes.resize(pixel_sizes.size());
  Library lib;
  // Declared after lib so that the faces are closed first; FT_Done_FreeType would otherwise free
  // them before their own destructors do.
  std::vector<std::unique_ptr<Face>> opened;
  for (const FallbackFace& f : faces) opened.push_back(std::make_unique<Face>(lib.get(), f));

  // Which face gives each code point: the first that has it.
  std::vector<std::vector<std::pair<char32_t, FT_UInt>>> by_face(opened.size());
  std::vector<char32_t> not_found;
  for (char32_t c : code_points) {
    bool found = false;
    for (std::size_t i = 0; i < opened.size() && !found; ++i) {
      if (!opened[i]->get()) continue;
      // Index 0 is the font's missing glyph, so it counts as not found and the next face is asked.
      if (FT_UInt index = FT_Get_Char_Index(opened[i]->get(), c); index != 0) {
        by_face[i].emplace_back(c, index);
        found = true;
      }
    }
    if (!found) not_found.push_back(c);
  }

  // One bitmap per face, size and glyph, shared by the targets of that size.
  std::map<float, std::vector<std::size_t>> targets_by_size;
  // For the sizes 16, 16 and 20 this gives 16 with targets 0 and 1, and 20 with target 2: two
  // renderings instead of three.
  for (std::size_t t = 0; t < pixel_sizes.size(); ++t) targets_by_size[pixel_sizes[t]].push_back(t);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    FT_Face face = opened[i]->get();
    if (!face || by_face[i].empty()) continue;
    for (const auto& [size, members] : targets_by_size) {
      if (!set_pixel_size(face, size)) continue;
      for (const auto& [c, index] : by_face[i]) {
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = slot->bitmap;
        // A bitmap in another pixel mode is recorded with zero width and height: it keeps its
        // advance but adds no pixels.
        const bool gray = bm.pixel_mode == FT_PIXEL_MODE_GRAY;
        const uint16_t w = gray ? static_cast<uint16_t>(std::min<unsigned>(bm.width, 0xFFFF)) : 0;
        const uint16_t h = gray ? static_cast<uint16_t>(std::min<unsigned>(bm.rows, 0xFFFF)) : 0;
        // Taken before the buffer grows. An offset stays right when a later resize moves the
        // pixels, where a pointer would not.
        const uint32_t offset = static_cast<uint32_t>(store.pixels.size());
        if (w > 0 && h > 0) {
          store.pixels.resize(store.pixels.size() + std::size_t(w) * h);
          // Copied row by row because FreeType's rows can be padded, with pitch larger than the
          // width, while the store packs them tightly.
          for (uint16_t y = 0; y < h; ++y)
            std::copy_n(bm.buffer + std::ptrdiff_t(y) * bm.pitch, w, store.pixels.data() + offset + std::size_t(y) * w);
        }
        const float left = static_cast<float>(slot->bitmap_left);
        // FreeType counts bitmap_top upward from the baseline and the record counts downward: a
        // top of 12 with 15 rows spans -12 to 3.
        const float top = static_cast<float>(-slot->bitmap_top);
        // An advance of 610, about 9.5 pixels, becomes (673 & -64) / 64 = 10.
        const float advance = static_cast<float>(ceil_pixels(slot->advance.x));
        for (std::size_t t : members) store.bakes[t].push_back(GlyphImage{c, left, top, left + w, top + h, advance, w, h, offset});
      }
    }
  }
  return not_found;
}

}  // namespace qv::ui
