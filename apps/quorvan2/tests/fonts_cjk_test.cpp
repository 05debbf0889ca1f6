// CJK fallback fonts: the choice over an injected font source, the match of
// regular faces, the installed fonts through fontconfig, and the glyphs of
// the Chinese catalogue once installed.
#include "quorvan2/fonts_cjk.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "l10n/embedded_locales.hpp"
#include "fsutils/unicode.hpp"
#include "qvtest/temp_folder.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using Slant = FontFaceStyle::Slant;

// Families, faces and files described in the test.
class FakeSource final : public FontFaceSource {
 public:
  // Faces are given in list order, which matters where two of them match equally well.
  std::map<std::string, std::vector<FontFaceRef>, std::less<>> families;
  std::map<std::pair<std::string, int>, FontFaceStyle> styles;  // missing: the face does not load
  std::map<std::string, bool> readable;                          // missing: readable
  // Families in the order they were asked for, including those not found, so a test can see where
  // the search stopped.
  std::vector<std::string> asked;
  // Counts each call of read, also one that fails.
  int reads = 0;

  std::vector<FontFaceRef> faces(std::string_view family) override {
    asked.emplace_back(family);
    auto it = families.find(family);
    return it == families.end() ? std::vector<FontFaceRef>{} : it->second;
  }
  Result<FontFaceStyle> style(const FontFaceRef& face) override {
    auto it = styles.find({face.path, face.index});
    if (it == styles.end()) return fail(face.path + ": not a font");
    return it->second;
  }
  // The bytes of a file are the characters of its path. That lets chosen() and covered() tell from
  // a buffer which file it came from.
  std::shared_ptr<const std::vector<unsigned char>> read(const std::string& path) override {
    ++reads;
    // The contains check comes first because operator[] would add the path with the value false.
    if (readable.contains(path) && !readable[path]) return nullptr;
    return std::make_shared<const std::vector<unsigned char>>(path.begin(), path.end());
  }

  // Each face named in `coverage` by its file has the code points listed there; others have all.
  std::map<std::string, std::vector<char32_t>> coverage;
  // Finds the file by its bytes and ignores the face index, so all faces of one file share their
  // coverage. The result keeps the order of the wanted code points.
  std::vector<char32_t> covered(const std::vector<unsigned char>& bytes, int, std::span<const char32_t> wanted) override {
    auto it = coverage.find(std::string(bytes.begin(), bytes.end()));
    std::vector<char32_t> out;
    for (char32_t c : wanted)
      if (it == coverage.end() || std::find(it->second.begin(), it->second.end(), c) != it->second.end())
        out.push_back(c);
    return out;
  }

  // A family of one regular face.
  void regular(const std::string& family, const std::string& path, int index = 0) {
    // Repeated calls for one family append faces; they do not replace the earlier ones.
    families[family].push_back({path, index});
    // The default style stands for a plain regular face.
    styles[{path, index}] = FontFaceStyle{};
  }
};

struct Chosen {
  std::string name, file;
  int face;
  bool operator==(const Chosen&) const = default;
};

// Runs the choice and turns each font's bytes back into the path they were made from, so the
// expected values can be written as plain names.
std::vector<Chosen> chosen(FakeSource& source) {
  std::vector<Chosen> out;
  for (const CjkFont& f : choose_cjk_fonts(source)) out.push_back({f.name, std::string(f.bytes->begin(), f.bytes->end()), f.face_index});
  return out;
}

TEST(CjkFontChoice, EdgeCases) {
  struct Case {
    const char* what;
    // A plain function pointer is enough since the setups capture nothing; each works on the
    // source it is given.
    void (*setup)(FakeSource&);
    std::vector<Chosen> expected;
  };
  const Case cases[] = {
      {"nothing installed", [](FakeSource&) {}, {}},
      {"two names of one face: the second passes without using a number",
       [](FakeSource& s) {
         s.regular("PingFang SC", "/f/a.ttc", 1);
         s.regular("PingFang TC", "/f//a.ttc", 1);  // the same file, spelled otherwise
         // Becomes number 1, not 2: the repeated face before it is dropped without leaving a gap
         // in the names.
         s.regular("Noto Sans CJK SC", "/f/b.otf");
       },
       {{"quorvan2_cjk_0", "/f/a.ttc", 1}, {"quorvan2_cjk_1", "/f/b.otf", 0}}},
      {"two faces of one collection: both",
       [](FakeSource& s) {
         // Only path and index together make a face the same. Here the path is equal but the
         // indexes are 2 and 0, so both stay.
         s.regular("Noto Sans CJK SC", "/n.ttc", 2);
         s.regular("Noto Sans CJK JP", "/n.ttc", 0);
       },
       {{"quorvan2_cjk_0", "/n.ttc", 2}, {"quorvan2_cjk_1", "/n.ttc", 0}}},
      {"six families: the first four in list order",
       [](FakeSource& s) {
         // Listed out of order on purpose: the result has to follow the candidate list. Source Han
         // Sans and WenQuanYi Zen Hei come after the fourth match and are left out.
         for (std::string f : {"WenQuanYi Zen Hei", "Meiryo", "Noto Sans CJK KR", "Yu Gothic", "Source Han Sans",
                               "Microsoft YaHei"})
           s.regular(f, "/" + f);
       },
       {{"quorvan2_cjk_0", "/Microsoft YaHei", 0},
        {"quorvan2_cjk_1", "/Yu Gothic", 0},
        {"quorvan2_cjk_2", "/Meiryo", 0},
        {"quorvan2_cjk_3", "/Noto Sans CJK KR", 0}}},
      {"regular missing: the bold face",
       [](FakeSource& s) {
         // Neither face is regular. 700 is the closer of the two heavier weights to 400, so
         // /h-bold wins over /h-black.
         s.families["Hiragino Sans"] = {{"/h-bold", 0}, {"/h-black", 0}};
         s.styles[{"/h-bold", 0}] = FontFaceStyle{700, 5, Slant::upright};
         s.styles[{"/h-black", 0}] = FontFaceStyle{900, 5, Slant::upright};
       },
       {{"quorvan2_cjk_0", "/h-bold", 0}}},
      {"a face that does not load is passed over",
       [](FakeSource& s) {
         // /broken has no entry in styles, so its style fails and the next face of the family is
         // tried. A light face of weight 300 is then good enough.
         s.families["Malgun Gothic"] = {{"/broken", 0}, {"/m-light", 0}};
         s.styles[{"/m-light", 0}] = FontFaceStyle{300, 5, Slant::upright};
         s.families["Meiryo"] = {{"/broken-too", 0}};  // no loadable face: nothing
       },
       {{"quorvan2_cjk_0", "/m-light", 0}}},
      {"an unreadable file passes its family over without using a number",
       [](FakeSource& s) {
         s.regular("PingFang SC", "/gone");
         // The face has a valid style and is chosen first; only reading its file fails. The number
         // 0 must then go to the next family.
         s.readable["/gone"] = false;
         s.regular("PingFang HK", "/here");
       },
       {{"quorvan2_cjk_0", "/here", 0}}},
  };
  for (const Case& c : cases) {
    // A new source for each case, so no families or counters carry over.
    FakeSource source;
    c.setup(source);
    EXPECT_EQ(chosen(source), c.expected) << c.what;
  }
}

TEST(CjkFontChoice, StopsAtFourAndReadsOnlyChosenFilesOncePerFile) {
  FakeSource source;
  // Six candidate families become faces 0 to 5 of one file. Their indexes differ, so none is
  // dropped as a repeat and only the limit of four can end the search.
  for (int i = 0; i < 6; ++i) source.regular(std::string(cjk_candidate_families()[static_cast<size_t>(i)]), "/c.ttc", i);
  auto fonts = choose_cjk_fonts(source);
  ASSERT_EQ(fonts.size(), 4u);
  EXPECT_EQ(source.asked.size(), 4u);  // the search ends with the fourth font
  EXPECT_EQ(source.reads, 1);          // faces of one file share one buffer
  // Compares the shared pointers, so it proves one shared buffer and not merely equal contents.
  for (const CjkFont& f : fonts) EXPECT_EQ(f.bytes, fonts[0].bytes);
}

TEST(CjkFontChoice, LaterFontsBakeOnlyWhatEarlierOnesLack) {
  FakeSource source;
  source.regular("PingFang SC", "/sc");
  source.regular("PingFang TC", "/tc");
  source.regular("Hiragino Sans", "/jp");
  // 中 is in all three fonts, 文 in the first and third, 體 in the second and third.
  source.coverage = {{"/sc", {U'中', U'文'}}, {"/tc", {U'中', U'體'}}, {"/jp", {U'中', U'文', U'體'}}};
  std::vector<CjkFont> fonts = choose_cjk_fonts(source);
  ASSERT_EQ(fonts.size(), 3u);
  const std::vector<char32_t> wanted = {U'中', U'文', U'體', U'ㄅ'};
  // Each font takes what is still open, in order: /sc takes 中 and 文, /tc only 體, and nothing is
  // left for /jp. No font has ㄅ, so it is assigned to none.
  assign_cjk_code_points(source, fonts, wanted);
  EXPECT_EQ(fonts[0].code_points, (std::vector<char32_t>{U'中', U'文'}));
  EXPECT_EQ(fonts[1].code_points, (std::vector<char32_t>{U'體'}));
  EXPECT_TRUE(fonts[2].code_points.empty());  // adds nothing: not baked
}

TEST(CjkFontChoice, RegularFaceByTheCssRules) {
  struct Case {
    const char* what;
    // Each style is weight, width and slant; 5 is the normal width and 400 the regular weight.
    std::vector<FontFaceStyle> styles;
    size_t expected;
  };
  // Width decides first, then slant, then weight. So {700, 5, italic} beats {400, 3, upright},
  // while of the widths 7, 2 and 4 the narrower ones are preferred and 4 is the closest, index 2.
  // Most cases put the right face after a wrong one, so that taking the first face would fail.
  const Case cases[] = {
      {"400 over everything", {{700, 5, Slant::upright}, {400, 5, Slant::upright}, {500, 5, Slant::upright}}, 1},
      {"500 when 400 is missing", {{300, 5, Slant::upright}, {500, 5, Slant::upright}, {600, 5, Slant::upright}}, 1},
      {"lighter before heavier", {{600, 5, Slant::upright}, {300, 5, Slant::upright}}, 1},
      {"the closest lighter", {{100, 5, Slant::upright}, {350, 5, Slant::upright}}, 1},
      {"the closest heavier", {{900, 5, Slant::upright}, {600, 5, Slant::upright}}, 1},
      {"upright before italic, whatever the weight", {{400, 5, Slant::italic}, {900, 5, Slant::upright}}, 1},
      {"oblique before italic", {{400, 5, Slant::italic}, {400, 5, Slant::oblique}}, 1},
      {"normal width first", {{400, 3, Slant::upright}, {700, 5, Slant::italic}}, 1},
      {"narrower before wider", {{400, 7, Slant::upright}, {400, 2, Slant::upright}, {400, 4, Slant::upright}}, 2},
      {"wider when nothing narrower", {{400, 9, Slant::upright}, {400, 6, Slant::upright}}, 1},
      {"ties keep list order", {{400, 5, Slant::upright}, {400, 5, Slant::upright}}, 0},
  };
  // The result is an index into the list, not a style.
  for (const Case& c : cases) EXPECT_EQ(closest_regular_face(c.styles), c.expected) << c.what;
}

TEST(CjkFontChoice, OnlyChineseJapaneseAndKoreanNeedThem) {
  for (auto [tag, needs] : {std::pair{"zh-CN", true}, {"ja", true}, {"ko-KR", true}, {"en-US", false},
                            {"de-DE", false}, {"da-DK", false}})
    EXPECT_EQ(language_needs_cjk_fonts(*l10n::LanguageId::parse(tag)), needs) << tag;
}

// A fontconfig configuration over the installed Noto CJK and WenQuanYi files only.
std::string write_font_config(const qv::testing::TempFolder& dir) {
  // The cache folder lies in the temporary folder too, so fontconfig neither uses nor changes the
  // user's cache, and a run does not depend on an earlier one.
  std::string path = dir.path() + "/fonts.conf";
  std::ofstream(path) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                         "  <dir>/usr/share/fonts/opentype/noto</dir>\n"
                         "  <dir>/usr/share/fonts/truetype/wqy</dir>\n"
                         "  <cachedir>"
                      << dir.path() << "/cache</cachedir>\n</fontconfig>\n";
  return path;
}

TEST(CjkFontChoice, InstalledFontsInCandidateOrder) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  qv::testing::TempFolder dir;
  // Has to be set before fontconfig loads its configuration and stay until the choice is done.
  // Without it, other fonts of the machine could take some of the four places.
  setenv("FONTCONFIG_FILE", write_font_config(dir).c_str(), 1);
  auto source = system_font_face_source();
  std::vector<CjkFont> fonts = choose_cjk_fonts(*source);
  unsetenv("FONTCONFIG_FILE");
  ASSERT_EQ(fonts.size(), 4u);
  const int faces[] = {2, 3, 0, 1};  // SC, TC, JP, KR in the collection
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fonts[i].name, "quorvan2_cjk_" + std::to_string(i));
    EXPECT_EQ(fonts[i].face_index, faces[i]);
    EXPECT_EQ(fonts[i].bytes, fonts[0].bytes);  // one 19 MB file, read once
  }
  // Makes sure that a real collection was read, since equal pointers alone would also hold for a
  // tiny buffer.
  EXPECT_GT(fonts[0].bytes->size(), 10'000'000u);
}

// The body is a function of its own because a failed ASSERT returns only from the function it is
// in. The test can then still reset the shared fonts, after the window of the body is gone.
void chinese_texts_after_the_install();

TEST(CjkFallbackFonts, ChineseTextsDrawWithoutTheFallbackGlyphAfterTheInstall) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  chinese_texts_after_the_install();
  // The faces added stay with the fonts that windowless frames share.
  ui::testing::HeadlessUi::reset_fonts();
}

void chinese_texts_after_the_install() {
  qv::testing::TempFolder dir;
  setenv("FONTCONFIG_FILE", write_font_config(dir).c_str(), 1);
  ui::testing::HeadlessUi h;
  std::string chinese(*l10n::EmbeddedLocales::get("zh-CN/quorvan.ftl"));
  // Counts occurrences, not distinct characters, that the body font has no glyph for. The font is
  // looked up in each call, so the count shows it as it is at that moment.
  auto missing = [&] {
    size_t n = 0;
    const ImFont* font = h.fonts().imfont(h.fonts().style_font(ui::TextStyle::Body));
    // The loop has no step of its own: decode_one moves pos past the character it read.
    for (size_t pos = 0; pos < chinese.size();) {
      char32_t c = unicode::decode_one(chinese, pos);
      // The lower bound leaves out the ASCII keys and syntax of the catalogue. The lookup without
      // fallback gives null for a missing glyph, where the plain lookup would return the
      // replacement.
      if (c >= 0x2E80 && font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) ++n;
    }
    return n;
  };
  // Shows that the glyphs are really missing before the install; otherwise the zero at the end
  // would prove nothing.
  EXPECT_GT(missing(), 100u);

  install_cjk_fallback_fonts(h.ui());  // starts the search on a worker
  auto fonts = h.ui().temp().get<CjkFallbackFonts>(kCjkFallbackFontsKey);
  ASSERT_TRUE(fonts);
  // The search builds a fontconfig cache and reads a 19 MB collection: seconds
  // on a loaded machine, so the wait is bounded by time, not by a round count.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Handing over happens only inside install_cjk_fallback_fonts, so the call has to be repeated;
  // sleeping alone would never fill installed().
  while (fonts->installed().empty() && std::chrono::steady_clock::now() < give_up) {
    install_cjk_fallback_fonts(h.ui());  // hands the fonts over once the search ended
    if (fonts->installed().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Not earlier: the worker may still be reading the configuration while the loop above waits.
  unsetenv("FONTCONFIG_FILE");
  ASSERT_EQ(fonts->installed().size(), 4u);
  h.frame([](ui::UiContext&) {});  // the glyphs are rasterised on the font worker
  h.fonts().wait_for_glyphs();
  h.frame([](ui::UiContext&) {});  // and the atlas put together at the next frame boundary
  EXPECT_EQ(missing(), 0u);
}

}  // namespace
}  // namespace qv
