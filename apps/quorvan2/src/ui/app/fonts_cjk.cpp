/*
 * Finds up to four installed CJK fonts and adds them to the interface's fonts as fallbacks.
 * install_cjk_fallback_fonts is called every frame: the first call starts a worker thread, and
 * later calls poll it. The worker picks faces with choose_cjk_fonts, divides the wanted characters
 * among them with assign_cjk_code_points and leaves the result in Shared under its mutex. The
 * interface thread takes that result once, joins the worker and registers the fonts. Fontconfig
 * and FreeType are used behind FontFaceSource, so the choosing code works with whatever source
 * start is given.
 */
#include "quorvan2/fonts_cjk.hpp"
#include "quorvan2/shell_frame_logic.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "fsutils/log.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/embedded_locales.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

constexpr size_t kMaxFonts = 4;

// The order is the priority: the search walks from the front and stops at kMaxFonts, so a family
// near the end counts only when few earlier ones are installed.
constexpr std::array<std::string_view, 28> kCandidates = {
    "Microsoft YaHei",    "Microsoft YaHei UI", "Microsoft JhengHei",  "Yu Gothic",
    "Meiryo",             "Malgun Gothic",      "PingFang SC",         "PingFang TC",
    "PingFang HK",        "Hiragino Sans",      "Hiragino Sans GB",    "Apple SD Gothic Neo",
    "Noto Sans CJK SC",   "Noto Sans CJK TC",   "Noto Sans CJK JP",    "Noto Sans CJK KR",
    "Noto Sans CJK HK",   "Noto Sans CJK",      "Source Han Sans SC",  "Source Han Sans TC",
    "Source Han Sans JP", "Source Han Sans KR", "Source Han Sans",     "Source Han Sans HC",
    "Sarasa Gothic SC",   "Droid Sans Fallback", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
};

// Owns its own fontconfig configuration and FreeType library. Either may be null when its setup
// failed: faces and covered then return nothing and style returns an error, so the search ends
// without fonts instead of crashing.
class SystemFontFaceSource final : public FontFaceSource {
 public:
  SystemFontFaceSource() {
    config_ = FcInitLoadConfigAndFonts();
    if (FT_Init_FreeType(&freetype_) != 0) freetype_ = nullptr;
  }
  ~SystemFontFaceSource() override {
    if (freetype_) FT_Done_FreeType(freetype_);
    if (config_) FcConfigDestroy(config_);
  }

  std::vector<FontFaceRef> faces(std::string_view family) override {
    std::vector<FontFaceRef> out;
    if (!config_) return out;
    std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(config_, pattern, objects);
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        // The path is copied here because the string belongs to the font set, which is destroyed
        // below.
        out.push_back({reinterpret_cast<const char*>(file), index});
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // fontconfig lists in no fixed order.
    std::sort(out.begin(), out.end(), [](const FontFaceRef& a, const FontFaceRef& b) {
      return a.path != b.path ? a.path < b.path : a.index < b.index;
    });
    return out;
  }

  Result<FontFaceStyle> style(const FontFaceRef& face) override {
    if (!freetype_) return fail("FreeType could not be initialised");
    FT_Face ft = nullptr;
    if (FT_Error e = FT_New_Face(freetype_, face.path.c_str(), face.index, &ft); e != 0)
      return fail(face.path + " (face " + std::to_string(face.index) + "): FreeType error " + std::to_string(e));
    FontFaceStyle s;
    // A coarse guess from the style flags, which the OS/2 table below refines when the font has
    // one. FreeType marks a missing table with version 0xFFFF.
    s.weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    if (ft->style_flags & FT_STYLE_FLAG_ITALIC) s.slant = FontFaceStyle::Slant::italic;
    if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      // A weight or width outside its valid range is ignored and the earlier value stays.
      if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) s.weight = os2->usWeightClass;
      if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) s.width = os2->usWidthClass;
      // Bit 9 marks oblique and bit 0 italic. Italic is tested last, so it wins when both bits are
      // set.
      if (os2->fsSelection & (1u << 9)) s.slant = FontFaceStyle::Slant::oblique;
      if (os2->fsSelection & 1u) s.slant = FontFaceStyle::Slant::italic;
    }
    FT_Done_Face(ft);
    return s;
  }

  std::vector<char32_t> covered(const std::vector<unsigned char>& bytes, int face_index,
                                std::span<const char32_t> wanted) override {
    std::vector<char32_t> out;
    FT_Face ft = nullptr;
    if (!freetype_ ||
        FT_New_Memory_Face(freetype_, bytes.data(), static_cast<FT_Long>(bytes.size()), face_index, &ft) != 0)
      return out;
    // The result keeps the order of the wanted characters. assign_cjk_code_points relies on that,
    // since it needs a sorted result for its set difference.
    for (char32_t c : wanted)
      if (FT_Get_Char_Index(ft, c) != 0) out.push_back(c);
    FT_Done_Face(ft);
    return out;
  }

  std::shared_ptr<const std::vector<unsigned char>> read(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto bytes = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
    // An empty file counts as unreadable, so a non-null result holds at least one byte.
    if (in.bad() || bytes->empty()) return nullptr;
    return bytes;
  }

 private:
  FcConfig* config_ = nullptr;
  FT_Library freetype_ = nullptr;
};

// Narrower widths than normal are preferred to wider ones (CSS, desired 100%).
int width_rank(int width) { return width == 5 ? 0 : width < 5 ? 5 - width : 4 + (width - 5); }
int slant_rank(FontFaceStyle::Slant s) { return static_cast<int>(s); }  // upright, oblique, italic
// 400 first, then 500, then lighter (closest first), then heavier (closest first).
int weight_rank(int weight) {
  if (weight == 400) return 0;
  if (weight == 500) return 1;
  // For weights from 1 up the lighter branch gives at most 401, well below the heavier one, so a
  // lighter face beats a heavier one at any distance: 300 ranks 102 and 600 ranks 2100.
  if (weight < 400) return 2 + (400 - weight);
  return 2000 + (weight - 500);
}

}  // namespace

std::span<const std::string_view> cjk_candidate_families() { return kCandidates; }

std::unique_ptr<FontFaceSource> system_font_face_source() { return std::make_unique<SystemFontFaceSource>(); }

// Answers 0 for an empty span as well, so callers must make sure there is at least one style. On a
// tie the earlier face stays.
size_t closest_regular_face(std::span<const FontFaceStyle> styles) {
  size_t best = 0;
  auto key = [&](size_t i) {
    // Arrays compare from left to right, so width decides before slant and slant before weight.
    // Width 1 ranks 4 and width 6 ranks 5, which puts even the narrowest face ahead of a slightly
    // wide one.
    return std::array{width_rank(styles[i].width), slant_rank(styles[i].slant), weight_rank(styles[i].weight)};
  };
  for (size_t i = 1; i < styles.size(); ++i)
    if (key(i) < key(best)) best = i;
  return best;
}

// Takes at most one face per family. A family that is not installed, cannot be read or repeats a
// chosen face is passed over without using up one of the four places.
std::vector<CjkFont> choose_cjk_fonts(FontFaceSource& source) {
  std::vector<CjkFont> chosen;
  std::vector<FontFaceRef> chosen_faces;
  // Bytes are kept by path, so two faces chosen from one collection file share a single buffer.
  std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>, PathOrder> files;
  for (std::string_view family : kCandidates) {
    if (chosen.size() >= kMaxFonts) break;
    std::vector<FontFaceRef> faces = source.faces(family);
    std::vector<FontFaceRef> loaded;
    std::vector<FontFaceStyle> styles;
    for (FontFaceRef& face : faces) {
      auto style = source.style(face);
      if (!style) {
        log::warn("fonts_cjk", "Error loading font from handle: {}", style.error().display());
        continue;
      }
      // loaded and styles grow together and a failing face enters neither, so the index from
      // closest_regular_face fits both.
      loaded.push_back(std::move(face));
      styles.push_back(*style);
    }
    if (loaded.empty()) continue;
    const FontFaceRef& pick = loaded[closest_regular_face(styles)];
    // Two family names can lead to the same face. Path and index must both match, as one file may
    // hold several different faces.
    bool seen = std::any_of(chosen_faces.begin(), chosen_faces.end(), [&](const FontFaceRef& f) {
      return f.index == pick.index && same_path(f.path, pick.path);
    });
    if (seen) continue;
    auto& bytes = files[pick.path];
    if (!bytes) bytes = source.read(pick.path);
    if (!bytes) continue;
    chosen.push_back({"quorvan2_cjk_" + std::to_string(chosen.size()), bytes, pick.index, {}});
    chosen_faces.push_back(pick);
  }
  return chosen;
}

// wanted must be sorted, because set_difference requires it; cjk_code_points delivers it that way.
// Each font is offered only what the earlier ones lack: if A, B and C are wanted and the first
// font has A and B, the second is asked for C alone. Characters that no font has are dropped.
void assign_cjk_code_points(FontFaceSource& source, std::vector<CjkFont>& fonts, std::span<const char32_t> wanted) {
  std::vector<char32_t> left(wanted.begin(), wanted.end());
  for (CjkFont& font : fonts) {
    font.code_points = left.empty() ? std::vector<char32_t>{} : source.covered(*font.bytes, font.face_index, left);
    std::vector<char32_t> rest;
    std::set_difference(left.begin(), left.end(), font.code_points.begin(), font.code_points.end(),
                        std::back_inserter(rest));
    left = std::move(rest);
  }
}

bool language_needs_cjk_fonts(const l10n::LanguageId& language) { return is_cjk_language(language.to_string()); }

std::vector<char32_t> cjk_code_points() {
  std::vector<char32_t> points;
  if (auto chinese = l10n::EmbeddedLocales::get("zh-CN/quorvan.ftl")) {
    size_t pos = 0;
    while (pos < chinese->size()) {
      char32_t c = unicode::decode_one(*chinese, pos);
      // ASCII from the translation is skipped. decode_one moves pos forward, which is what ends
      // the loop.
      if (c >= 0x80) points.push_back(c);
    }
  }
  // The toolkit's 2,500 common characters, as ranges.
  ImFontAtlas atlas;  // the table is static; the atlas only hands it out
  // The table holds pairs of first and last character, both inclusive, and ends with a zero. The
  // 32-bit counter cannot wrap at a range ending in 0xFFFF, as a 16-bit ImWchar would.
  for (const ImWchar* r = atlas.GetGlyphRangesChineseSimplifiedCommon(); r[0]; r += 2)
    for (uint32_t c = r[0]; c <= r[1]; ++c) points.push_back(c);
  // Merges the two sources: sorting brings duplicates together for unique and gives the order
  // assign_cjk_code_points needs.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

// Owned jointly by the worker and CjkFallbackFonts. The worker fills the fields and sets done
// under the mutex, so a reader that sees done also sees the finished fonts.
struct CjkFallbackFonts::Shared {
  std::mutex mutex;
  bool done = false;
  std::vector<CjkFont> fonts;
  double seconds = 0;
};

CjkFallbackFonts::~CjkFallbackFonts() {
  // Destroying a joinable std::thread ends the process, so a search still running is waited for
  // here.
  if (worker_.joinable()) worker_.join();
}

// Only the first call has an effect. Without a source the system one is created on the worker,
// which keeps loading the font configuration off the interface thread.
void CjkFallbackFonts::start(std::shared_ptr<RepaintRequester> wake, std::unique_ptr<FontFaceSource> source) {
  if (started_) return;
  started_ = true;
  shared_ = std::make_shared<Shared>();
  worker_ = std::thread([shared = shared_, wake = std::move(wake), source = std::move(source)]() mutable {
    auto start = std::chrono::steady_clock::now();
    if (!source) source = system_font_face_source();
    std::vector<CjkFont> fonts = choose_cjk_fonts(*source);
    assign_cjk_code_points(*source, fonts, cjk_code_points());
    // Released before the lock is taken, so poll never waits for fontconfig and FreeType to shut
    // down.
    source.reset();
    std::lock_guard lock(shared->mutex);
    shared->fonts = std::move(fonts);
    shared->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    shared->done = true;
    if (wake) wake->request_repaint();
  });
}

// True only in the one call that adds fonts; false before the start, while the search runs, after
// the handover and when nothing was found.
bool CjkFallbackFonts::poll(ui::UiContext& ui) {
  if (!started_ || handed_over_) return false;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done) return false;
    installed_ = std::move(shared_->fonts);
    search_seconds_ = shared_->seconds;
  }
  handed_over_ = true;
  // done is set near the worker's end, so this join has little left to wait for.
  worker_.join();
  // Withdrawn before the empty check, so the expectation also ends when no font was found.
  ui.fonts().expect_fallbacks(false);
  if (installed_.empty()) return false;
  // Every chosen face joins, also one that adds nothing to the baked set:
  // characters drawn later may be in it alone. The font worker rasterises
  // the glyphs; the atlas follows when it is done.
  for (const CjkFont& font : installed_) ui.fonts().add_fallback(font.bytes, font.face_index, font.code_points);
  ui.request_repaint();
  log::info("fonts_cjk", "CJK fallback fonts: {} chosen in {:.3f} s", installed_.size(), search_seconds_);
  return true;
}

void install_cjk_fallback_fonts(ui::UiContext& ui) {
  auto fonts = ui.temp().get_or_create<CjkFallbackFonts>(kCjkFallbackFontsKey);
  if (!fonts->started()) {
    fonts->start(ui.repaint_handle());
    // The starting call does not poll. The worker's repaint request brings the frame in which a
    // later call collects the fonts.
    ui.fonts().expect_fallbacks(true);
  } else {
    fonts->poll(ui);
  }
}

}  // namespace qv
