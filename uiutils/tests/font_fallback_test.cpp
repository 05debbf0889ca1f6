// Fallback faces in the font atlas: their glyphs rasterised on the font
// worker as the toolkit's builder would merge them, code points found
// missing while drawing that join them later, and glyphs added into the
// room the atlas keeps without moving anything already there.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "uiutils/imgui_ext/fallback_glyphs.hpp"
#include "uiutils/imgui_ext/font_data.hpp"
#include "uiutils/imgui_ext/font_set.hpp"

namespace qv::ui {
namespace {

constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr int kNotoSc = 2;  // the simplified Chinese face of the collection

std::shared_ptr<const std::vector<unsigned char>> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return std::make_shared<const std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
}

bool has_glyph(const FontSet& fonts, FontFamily family, char32_t c, float size = 14) {
  return fonts.imfont(fonts.font(family, size))->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

// The coverage a glyph shows: the atlas pixels under its quad, row by row.
std::vector<unsigned char> glyph_pixels(const ImFontAtlas& atlas, const ImFontGlyph& g) {
  std::vector<unsigned char> out;
  const long u = std::lround(g.U0 * atlas.TexWidth), v = std::lround(g.V0 * atlas.TexHeight);
  const long w = std::lround((g.U1 - g.U0) * atlas.TexWidth), h = std::lround((g.V1 - g.V0) * atlas.TexHeight);
  for (long y = 0; y < h; ++y)
    out.insert(out.end(), atlas.TexPixelsAlpha8 + (v + y) * atlas.TexWidth + u,
               atlas.TexPixelsAlpha8 + (v + y) * atlas.TexWidth + u + w);
  return out;
}

TEST(FontFallback, IsolationMarksTakeNoRoom) {
  ImFontAtlas atlas;
  FontSet fonts;
  ASSERT_TRUE(fonts.build(atlas));
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    const ImFont* font = fonts.imfont(fonts.font(family, 14));
    for (char32_t mark : {0x2066, 0x2067, 0x2068, 0x2069}) {
      const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(mark));
      ASSERT_NE(g, nullptr) << std::hex << uint32_t(mark);
      EXPECT_EQ(g->AdvanceX, 0.0f);
      EXPECT_FALSE(g->Visible);
    }
    const char* text = "(\u20681\u2069)";
    EXPECT_EQ(font->CalcTextSizeA(14, FLT_MAX, 0, text).x, font->CalcTextSizeA(14, FLT_MAX, 0, "(1)").x);
  }
}

TEST(FontFallback, FallbackGlyphsAreRasterisedAsTheBuilderMergesThem) {
  auto noto = read_file(kNotoCjk);
  if (!noto) GTEST_SKIP() << kNotoCjk << " is not installed";
  const std::vector<char32_t> points = {U'中', U'語', U'フ', U'、', U'ｱ'};
  static const ImWchar cjk[] = {0x3001, 0x3001, 0x30D5, 0x30D5, 0x4E2D, 0x4E2D, 0x8A9E, 0x8A9E, 0xFF71, 0xFF71, 0};
  for (float size : {10.0f, 14.0f, 20.0f}) {
    ImFontAtlas reference;
    reference.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    auto bytes = dejavu_sans_ttf();
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    static const ImWchar space[] = {0x20, 0x20, 0};
    ImFont* font = reference.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), size, &cfg, space);
    ImFontConfig merge;
    merge.FontDataOwnedByAtlas = false;
    merge.MergeMode = true;
    merge.FontNo = kNotoSc;
    reference.AddFontFromMemoryTTF(const_cast<unsigned char*>(noto->data()), int(noto->size()), size, &merge, cjk);
    ASSERT_TRUE(reference.Build());

    GlyphStore store;
    const FallbackFace faces[] = {{noto, kNotoSc}};
    const float sizes[] = {size};
    EXPECT_TRUE(rasterize_fallback_glyphs(faces, points, sizes, store).empty());
    ASSERT_EQ(store.bakes.size(), 1u);
    ASSERT_EQ(store.bakes[0].size(), points.size());
    const float down = std::round(font->Ascent);  // the bake's own baseline
    for (const GlyphImage& mine : store.bakes[0]) {
      const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(mine.code_point));
      ASSERT_NE(g, nullptr);
      const std::string where = std::to_string(size) + " U+" + std::to_string(mine.code_point);
      EXPECT_EQ(mine.x0, g->X0) << where;
      EXPECT_EQ(mine.y0 + down, g->Y0) << where;
      EXPECT_EQ(mine.x1, g->X1) << where;
      EXPECT_EQ(mine.y1 + down, g->Y1) << where;
      EXPECT_EQ(mine.advance, g->AdvanceX) << where;
      const std::vector<unsigned char> pixels(store.pixels.begin() + mine.bitmap,
                                              store.pixels.begin() + mine.bitmap + mine.width * mine.height);
      EXPECT_EQ(pixels, glyph_pixels(reference, *g)) << where;
    }
  }
}

// The worker's glyphs, taken and added to the atlas as the shell does.
AtlasChange next_update(FontSet& fonts, ImFontAtlas& atlas) {
  fonts.take_rebuild_request();  // starts the worker on what waits, if not yet
  fonts.wait_for_glyphs();
  EXPECT_TRUE(fonts.take_rebuild_request());
  return fonts.update(atlas);
}

TEST(FontFallback, FacesJoinOnTheWorkerAndMissingGlyphsFollowLater) {
  auto noto = read_file(kNotoCjk);
  if (!noto) GTEST_SKIP() << kNotoCjk << " is not installed";
  for (bool room : {true, false}) {
    SCOPED_TRACE(room ? "with room in the atlas" : "baked anew for each addition");
    ImFontAtlas atlas;
    FontSet fonts;
    fonts.keep_room_for_fallbacks(room);
    ASSERT_TRUE(fonts.build(atlas));
    EXPECT_FALSE(has_glyph(fonts, FontFamily::Proportional, U'中'));
    // Only a CJK character drawn without a face asks for the faces.
    fonts.note_drawn_text("Ünïcödé ж ☃ \u0E01");
    EXPECT_FALSE(fonts.wants_cjk_faces());
    fonts.note_drawn_text("中");
    EXPECT_TRUE(fonts.wants_cjk_faces());
    EXPECT_FALSE(fonts.take_rebuild_request(std::chrono::steady_clock::now() + std::chrono::hours(1)));

    // The face's code points and the one drawn before it came: rasterised
    // on the worker, added once it is done.
    fonts.add_fallback(noto, kNotoSc, {U'文'});
    EXPECT_TRUE(fonts.has_fallbacks());
    EXPECT_TRUE(fonts.glyphs_pending());
    const AtlasChange change = next_update(fonts, atlas);
    EXPECT_EQ(change.rebuilt, !room);
    EXPECT_FALSE(fonts.glyphs_pending());
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
      for (float size : {10.0f, 12.0f, 14.0f, 20.0f}) {
        if (family == FontFamily::Monospace && (size == 10 || size == 20)) continue;
        EXPECT_TRUE(has_glyph(fonts, family, U'中', size));
        EXPECT_TRUE(has_glyph(fonts, family, U'文', size));
        EXPECT_FALSE(has_glyph(fonts, family, U'字', size));
        EXPECT_TRUE(has_glyph(fonts, family, U'a', size));  // the built-in face keeps its own glyphs
      }
    }

    // Drawn but missing: remembered, rasterised only after the interval.
    const auto built = std::chrono::steady_clock::now();
    fonts.note_drawn_text("中文字\u2068典\u2069 ok");
    EXPECT_FALSE(fonts.take_rebuild_request(built));
    EXPECT_FALSE(fonts.take_rebuild_request(built + FontSet::missing_glyph_interval + std::chrono::seconds(1)));
    next_update(fonts, atlas);
    EXPECT_TRUE(has_glyph(fonts, FontFamily::Proportional, U'字'));
    EXPECT_TRUE(has_glyph(fonts, FontFamily::Proportional, U'典'));
    EXPECT_TRUE(has_glyph(fonts, FontFamily::Proportional, U'中'));

    // A code point no face holds is tried once, not again and again.
    fonts.note_drawn_text("\uE000");
    EXPECT_FALSE(fonts.take_rebuild_request(std::chrono::steady_clock::now() + std::chrono::hours(1)));
    next_update(fonts, atlas);
    fonts.note_drawn_text("\uE000 中");
    EXPECT_FALSE(fonts.glyphs_pending());
    EXPECT_FALSE(fonts.take_rebuild_request(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  }
}

TEST(FontFallback, GlyphsGoIntoTheRoomWithoutMovingAnything) {
  auto noto = read_file(kNotoCjk);
  if (!noto) GTEST_SKIP() << kNotoCjk << " is not installed";
  ImFontAtlas atlas;
  FontSet fonts;
  fonts.keep_room_for_fallbacks(true);
  ASSERT_TRUE(fonts.build(atlas));
  ImFont* body = fonts.imfont(fonts.style_font(TextStyle::Body));
  const unsigned char* pixels = atlas.TexPixelsAlpha8;
  const ImFontGlyph* glyphs = body->Glyphs.Data;
  const ImWchar* index = body->IndexLookup.Data;
  const ImFontGlyph before = *body->FindGlyph(U'g');
  const std::vector<unsigned char> g_pixels = glyph_pixels(atlas, before);

  const std::vector<char32_t> points = {U'日', U'本', U'語', U'한', U'글', U'　'};  // the ideographic space has no pixels
  fonts.add_fallback(noto, kNotoSc, points);
  const AtlasChange change = next_update(fonts, atlas);
  ASSERT_FALSE(change.rebuilt);
  EXPECT_LT(change.first_row, change.end_row);
  // Nothing moved: the atlas's pixels, the glyph list and its index stay
  // where they were, and so do the built-in glyphs.
  EXPECT_EQ(atlas.TexPixelsAlpha8, pixels);
  EXPECT_EQ(fonts.imfont(fonts.style_font(TextStyle::Body)), body);
  EXPECT_EQ(body->Glyphs.Data, glyphs);
  EXPECT_EQ(body->IndexLookup.Data, index);
  EXPECT_EQ(body->FindGlyph(U'g')->U0, before.U0);
  EXPECT_EQ(glyph_pixels(atlas, *body->FindGlyph(U'g')), g_pixels);
  // Each glyph shows its own pixels, within the rows reported.
  GlyphStore reference;
  const FallbackFace faces[] = {{noto, kNotoSc}};
  const float sizes[] = {14};
  rasterize_fallback_glyphs(faces, points, sizes, reference);
  for (const GlyphImage& mine : reference.bakes[0]) {
    const ImFontGlyph* g = body->FindGlyphNoFallback(static_cast<ImWchar>(mine.code_point));
    ASSERT_NE(g, nullptr) << std::hex << uint32_t(mine.code_point);
    EXPECT_EQ(g->AdvanceX, mine.advance);
    EXPECT_EQ(g->Y0, mine.y0 + std::round(body->Ascent));
    EXPECT_EQ(g->Visible, mine.width > 0);
    if (mine.width == 0) continue;
    const std::vector<unsigned char> want(reference.pixels.begin() + mine.bitmap,
                                          reference.pixels.begin() + mine.bitmap + mine.width * mine.height);
    EXPECT_EQ(glyph_pixels(atlas, *g), want) << std::hex << uint32_t(mine.code_point);
    EXPECT_GE(std::lround(g->V0 * atlas.TexHeight), change.first_row);
    EXPECT_LE(std::lround(g->V1 * atlas.TexHeight), change.end_row);
  }
  EXPECT_EQ(body->CalcTextSizeA(14, FLT_MAX, 0, "日本").x, 2 * body->FindGlyph(U'日')->AdvanceX);
}

}  // namespace
}  // namespace qv::ui
