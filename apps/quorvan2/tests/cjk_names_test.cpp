// Chinese, Japanese and Korean file names in an English interface: the
// whole application in windowless frames draws a snapshot holding them;
// the names first show the replacement glyph, the CJK faces are then found
// and their glyphs rasterised on workers while frames go on, and once they
// are in no name draws a replacement glyph any more.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/application.hpp"
#include "app_fs/session/session.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/fonts_cjk.hpp"
#include "quorvan2/modules.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The texture corners of every bake's replacement glyph.
std::vector<ImVec2> replacement_glyph_corners(const ui::FontSet& fonts) {
  std::vector<ImVec2> out;
  for (ui::FontFamily family : {ui::FontFamily::Proportional, ui::FontFamily::Monospace})
    for (float size : {10.0f, 12.0f, 14.0f, 16.0f, 20.0f})
      if (const ImFont* font = fonts.imfont(fonts.font(family, size)))
        if (const ImFontGlyph* g = font->FindGlyphNoFallback(0xFFFD)) out.emplace_back(g->U0, g->V0);
  return out;
}

// How many replacement glyphs the last frame drew (one vertex of a glyph's
// quad has its top-left texture corner).
int replacement_glyphs_drawn(const ui::FontSet& fonts) {
  const std::vector<ImVec2> corners = replacement_glyph_corners(fonts);
  const ImDrawData* data = ImGui::GetDrawData();
  int n = 0;
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      for (const ImVec2& c : corners)
        if (v.uv.x == c.x && v.uv.y == c.y) ++n;
  return n;
}

void draw_cjk_names_in_english();

TEST(CjkNames, DrawInAnEnglishInterfaceOnceTheFacesAreIn) {
  // As the window's: the atlas keeps room for fallback glyphs.
  ui::testing::HeadlessUi::reset_fonts(true);
  draw_cjk_names_in_english();
  // The faces added stay with the fonts that windowless frames share.
  ui::testing::HeadlessUi::reset_fonts();
}

void draw_cjk_names_in_english() {
  if (!std::filesystem::exists(kNoto)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  qv::testing::TempFolder dir;
  // fontconfig over the Noto CJK and WenQuanYi files only: a quick, fixed search.
  const std::string config = dir.path() + "/fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                           "  <dir>/usr/share/fonts/opentype/noto</dir>\n"
                           "  <dir>/usr/share/fonts/truetype/wqy</dir>\n"
                           "  <cachedir>"
                        << dir.path() << "/cache</cachedir>\n</fontconfig>\n";
  setenv("FONTCONFIG_FILE", config.c_str(), 1);

  ui::testing::HeadlessUi h;
  AppBuilder builder;
  for (auto& m : ui_modules()) builder.register_module(std::move(m));
  CreationContext creation{h.ui(), nullptr};
  std::unique_ptr<Application> app = create_application(creation, std::move(builder), LaunchCapture{});
  l10n::set_ui_language("en-US");
  auto s = std::make_unique<Snapshot>("/data");
  test::file(*s, "日本語フォルダ/readme.txt", 3000);
  test::file(*s, "中文文件名.txt", 2000);
  test::file(*s, "한국어 문서.txt", 1000);
  test::file(*s, "plain.txt", 500);
  install_snapshot(app->context(), InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), "/data",
                   SnapshotHandle(std::move(s)), true);
  app->context().session.scanning = false;

  FrameInfo info;
  auto frame = [&] {
    h.frame([&](ui::UiContext& ui) {
      app->logic(ui, info);
      app->ui(ui, info);
    });
    ++info.frame;
  };
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_NE(h.ui().a11y().find("中文文件名.txt"), nullptr) << "the names are drawn as rows";
  EXPECT_GT(replacement_glyphs_drawn(h.fonts()), 5) << "without the faces the names show replacement glyphs";
  EXPECT_TRUE(app->context().cjk_fonts_installed) << "a CJK name drawn asks for the faces";

  // Frames go on while the faces are searched and their glyphs rasterised.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  auto fonts = h.ui().temp().get<CjkFallbackFonts>(kCjkFallbackFontsKey);
  ASSERT_TRUE(fonts);
  while ((fonts->installed().empty() || h.fonts().glyphs_pending()) && std::chrono::steady_clock::now() < give_up) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  unsetenv("FONTCONFIG_FILE");
  ASSERT_FALSE(fonts->installed().empty());
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_NE(h.ui().a11y().find("日本語フォルダ"), nullptr);
  ASSERT_NE(h.ui().a11y().find("한국어 문서.txt"), nullptr);
  EXPECT_EQ(replacement_glyphs_drawn(h.fonts()), 0);
  for (char32_t c : {U'日', U'語', U'フ', U'中', U'한', U'문'})
    EXPECT_NE(h.fonts().imfont(h.fonts().style_font(ui::TextStyle::Body))->FindGlyphNoFallback(static_cast<ImWchar>(c)),
              nullptr)
        << std::hex << uint32_t(c);
  app.reset();
}

}  // namespace
}  // namespace qv
