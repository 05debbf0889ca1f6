// Fallback faces in the font atlas, and code points found missing while
// drawing that join them at a later rebuild.
#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <iterator>

#include "uiutils/imgui_ext/font_set.hpp"

namespace qv::ui {
namespace {

constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::shared_ptr<const std::vector<unsigned char>> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  return std::make_shared<const std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
}

bool has_glyph(const FontSet& fonts, FontFamily family, char32_t c) {
  return fonts.imfont(fonts.font(family, 14))->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

TEST(FontFallback, FacesJoinEveryTextBakeAndMissingGlyphsFollowLater) {
  auto noto = read_file(kNotoCjk);
  if (!noto) GTEST_SKIP() << kNotoCjk << " is not installed";
  ImFontAtlas atlas;
  FontSet fonts;
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_FALSE(has_glyph(fonts, FontFamily::Proportional, U'中'));
  fonts.note_drawn_text("中");  // no fallback yet: nothing to remember
  EXPECT_FALSE(fonts.take_rebuild_request(std::chrono::steady_clock::now() + std::chrono::hours(1)));

  fonts.add_fallback(noto, 2, {U'中', U'文'});
  EXPECT_TRUE(fonts.has_fallbacks());
  ASSERT_TRUE(fonts.build(atlas));
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    EXPECT_TRUE(has_glyph(fonts, family, U'中'));
    EXPECT_TRUE(has_glyph(fonts, family, U'文'));
    EXPECT_FALSE(has_glyph(fonts, family, U'字'));
    EXPECT_TRUE(has_glyph(fonts, family, U'a'));  // the built-in face keeps its own glyphs
  }

  // Drawn but missing: remembered, rebuilt only after the interval.
  const auto built = std::chrono::steady_clock::now();
  fonts.note_drawn_text("中文字\u2068典\u2069 ok");
  EXPECT_FALSE(fonts.take_rebuild_request(built));
  EXPECT_TRUE(fonts.take_rebuild_request(built + FontSet::missing_glyph_interval + std::chrono::seconds(1)));
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_TRUE(has_glyph(fonts, FontFamily::Proportional, U'字'));
  EXPECT_TRUE(has_glyph(fonts, FontFamily::Proportional, U'典'));

  // A code point no face holds is tried once, not rebuilt for again and again.
  fonts.note_drawn_text("\uE000");
  EXPECT_TRUE(fonts.take_rebuild_request(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  ASSERT_TRUE(fonts.build(atlas));
  fonts.note_drawn_text("\uE000 中");
  EXPECT_FALSE(fonts.take_rebuild_request(std::chrono::steady_clock::now() + std::chrono::hours(1)));
}

}  // namespace
}  // namespace qv::ui
