// Every icon the interface names is drawn from a glyph the embedded font
// really has (after the substitution of code points Debian's font lacks).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/font_data.hpp"

namespace qv::ui {
namespace {

TEST(IconFont, EveryIconOfTheTableHasAGlyph) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  auto bytes = material_icons_ttf();
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  ASSERT_FALSE(icon_code_points().empty());
  for (char32_t c : icon_code_points()) EXPECT_NE(FT_Get_Char_Index(face, c), 0u) << std::hex << uint32_t(c);
  // The substituted points themselves are missing, which is why they are replaced.
  for (char32_t missing : {0xF80E, 0xF7A4, 0xF49D, 0xF8B6, 0xF716, 0xF729, 0xF72A}) {
    EXPECT_EQ(FT_Get_Char_Index(face, missing), 0u) << std::hex << uint32_t(missing);
    EXPECT_NE(substitute_icon(missing), missing);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(Icons, GlyphTextsAndFamilies) {
  EXPECT_EQ(icon_code_point(icons::close.glyph), 0xE5CDu);
  EXPECT_EQ(icon_glyph(icons::close), "\uE5CD");
  EXPECT_EQ(icon_glyph(icons::fixed_volume), "\uE1DB");
  EXPECT_EQ(icon_font_family(true), "material-icons-outlined");
  EXPECT_EQ(icon_font_family(false), "material-icons");
  // Only one well-formed character has a code point.
  for (std::string_view not_one : {std::string_view{}, std::string_view{"ab"}, std::string_view{"\xE5\x97"},
                                   std::string_view{"\xC0\xAF"}, std::string_view{"\xED\xA0\x80"},
                                   std::string_view{"\xEE\x97\x8D!"}})
    EXPECT_EQ(icon_code_point(not_one), 0u) << not_one;
}

}  // namespace
}  // namespace qv::ui
