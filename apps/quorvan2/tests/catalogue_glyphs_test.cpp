// Every message of the catalogue that takes a placeable, formatted in each
// interface language, draws with glyphs of the loaded faces: no character
// falls back to the replacement glyph (the isolation marks around
// arguments included). Chinese with the CJK fallback faces installed as
// that interface installs them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "fsutils/unicode.hpp"
#include "l10n/embedded_locales.hpp"
#include "l10n/fluent_resource.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/fonts_cjk.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/icons.hpp"

namespace qv {
namespace {

// The messages with a placeable and the arguments they take, as en-US
// (which holds every id) writes them.
std::vector<std::pair<std::string, l10n::MessageArgs>> messages_with_placeables() {
  const l10n::FluentResource en = l10n::FluentResource::parse(*l10n::EmbeddedLocales::get("en-US/quorvan.ftl"));
  std::vector<std::pair<std::string, l10n::MessageArgs>> out;
  for (const l10n::FluentMessage& m : en.messages()) {
    l10n::MessageArgs args;
    bool placeable = false;
    for (const l10n::PatternElement& e : m.pattern) {
      if (e.kind == l10n::PatternElement::Kind::text) continue;
      placeable = true;
      // Numbers and texts alike: a number picks plural forms.
      if (e.kind == l10n::PatternElement::Kind::variable) args.emplace_back(e.value, int64_t{12});
    }
    if (placeable) out.emplace_back(m.id, std::move(args));
  }
  return out;
}

TEST(CatalogueGlyphs, EveryMessageWithAPlaceableDrawsInEachLanguage) {
  const auto messages = messages_with_placeables();
  ASSERT_GT(messages.size(), 80u);
  ImFontAtlas atlas;
  ui::FontSet fonts;
  fonts.set_icon_code_points(ui::icon_code_points());
  ASSERT_TRUE(fonts.build(atlas));
  for (const char* language : {"en-US", "de-DE", "da-DK", "zh-CN"}) {
    if (std::string_view(language) == "zh-CN") {
      if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
      auto source = system_font_face_source();
      std::vector<CjkFont> chosen = choose_cjk_fonts(*source);
      assign_cjk_code_points(*source, chosen, cjk_code_points());
      ASSERT_FALSE(chosen.empty());
      for (const CjkFont& f : chosen) fonts.add_fallback(f.bytes, f.face_index, f.code_points);
      ASSERT_TRUE(fonts.build(atlas));
    }
    l10n::set_ui_language(language);
    for (ui::TextStyle style : {ui::TextStyle::Body, ui::TextStyle::Small, ui::TextStyle::Monospace}) {
      const ImFont* font = fonts.imfont(fonts.style_font(style));
      for (const auto& [id, args] : messages) {
        const std::string text = l10n::tr(id, args);
        for (std::size_t pos = 0; pos < text.size();) {
          const char32_t c = unicode::decode_one(text, pos);
          if (c == '\n') continue;
          EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
              << language << " " << id << ": U+" << std::hex << uint32_t(c) << " in \"" << text << "\"";
        }
      }
    }
  }
  l10n::set_ui_language("en-US");
}

}  // namespace
}  // namespace qv
