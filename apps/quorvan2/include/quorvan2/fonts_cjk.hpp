#pragma once
// CJK fallback fonts: when the interface speaks Chinese, Japanese or
// Korean, or text drawn holds a CJK character no face has, up to four
// installed CJK faces are added behind the built-in fonts so their glyphs
// render.
//
// The search (fontconfig lists the faces of each candidate family, FreeType
// reads each face's style from its file, the closest match to regular
// weight, normal width and upright style is chosen) runs on a worker thread:
// it reads whole only the files of chosen faces, and faces of one file share
// one buffer. The fonts are handed to the FontSet on the interface thread,
// whose own worker rasterises their glyphs before the atlas takes them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "fsutils/error.hpp"
#include "l10n/language_id.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

// The candidate families, tried in this order.
std::span<const std::string_view> cjk_candidate_families();

struct FontFaceRef {
  std::string path;
  int index = 0;
};

// A face's style as its OS/2 table and FreeType report it.
struct FontFaceStyle {
  enum class Slant : uint8_t { upright, oblique, italic };
  int weight = 400;  // 1..1000
  int width = 5;     // width class 1 (ultra-condensed) .. 9 (ultra-expanded); 5 is normal
  Slant slant = Slant::upright;
};

// Where the fonts come from. The system one uses fontconfig, FreeType and
// the file system; tests inject their own.
class FontFaceSource {
 public:
  virtual ~FontFaceSource() = default;
  // The installed faces of `family`; empty when it is not installed.
  virtual std::vector<FontFaceRef> faces(std::string_view family) = 0;
  // The style of a face, or why it could not be loaded.
  virtual Result<FontFaceStyle> style(const FontFaceRef& face) = 0;
  // The whole file, or null when it cannot be read.
  virtual std::shared_ptr<const std::vector<unsigned char>> read(const std::string& path) = 0;
  // Which of `wanted` the face (file bytes and face index) has glyphs for.
  virtual std::vector<char32_t> covered(const std::vector<unsigned char>& bytes, int face_index,
                                        std::span<const char32_t> wanted) = 0;
};

// fontconfig's configuration (FONTCONFIG_FILE is honoured) with the system's
// fonts, loaded on first use; released with the source.
std::unique_ptr<FontFaceSource> system_font_face_source();

// The index of the face that best matches regular weight (400), normal
// width and upright style by the CSS font-matching rules: width first,
// then slant, then weight. `styles` is not empty.
size_t closest_regular_face(std::span<const FontFaceStyle> styles);

struct CjkFont {
  std::string name;  // "quorvan2_cjk_<n>", n counting the fonts chosen before it
  std::shared_ptr<const std::vector<unsigned char>> bytes;
  int face_index = 0;
  std::vector<char32_t> code_points;  // what it supplies: see assign_cjk_code_points
};

// Up to four fonts, one per candidate family in list order: a family not
// installed, with no loadable face, whose chosen face was chosen already
// (same file, compared component by component, and face index) or whose file
// cannot be read is passed over; faces that fail to load are logged as
// warnings ("Error loading font from handle: ..."). Stops at four.
std::vector<CjkFont> choose_cjk_fonts(FontFaceSource& source);

// Gives each font, in order, the code points of `wanted` it has and no
// earlier font has. A font behind the others bakes only what they lack:
// every face merged into the atlas costs a load per baked size, so faces
// that add nothing are not baked at all (an empty list).
void assign_cjk_code_points(FontFaceSource& source, std::vector<CjkFont>& fonts, std::span<const char32_t> wanted);

// Whether a language needs the fallback fonts (is_cjk_language of its tag).
bool language_needs_cjk_fonts(const l10n::LanguageId& language);

// The code points the fallback fonts are baked with: every character of the
// Chinese catalogue and the toolkit's common simplified Chinese set.
std::vector<char32_t> cjk_code_points();

// The background search and its hand-over. Start once; poll every frame on
// the interface thread: when the search has finished, its fonts join the
// FontSet and a rebuild is requested. The worker is joined by the destructor.
class CjkFallbackFonts {
 public:
  CjkFallbackFonts() = default;
  ~CjkFallbackFonts();
  CjkFallbackFonts(const CjkFallbackFonts&) = delete;
  CjkFallbackFonts& operator=(const CjkFallbackFonts&) = delete;

  // Starts the search unless it was started before; `source` null means the
  // system's. `wake` (may be null) is asked for a frame when the search ends.
  void start(std::shared_ptr<RepaintRequester> wake, std::unique_ptr<FontFaceSource> source = nullptr);
  // Hands finished fonts to ui's FontSet (once). True when it did so now.
  bool poll(ui::UiContext& ui);
  bool started() const { return started_; }
  // The fonts handed over (their names and faces), for tests and reports.
  const std::vector<CjkFont>& installed() const { return installed_; }
  // How long the search took, once it finished.
  double search_seconds() const { return search_seconds_; }

 private:
  struct Shared;
  bool started_ = false;
  bool handed_over_ = false;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  std::vector<CjkFont> installed_;
  double search_seconds_ = 0;
};

// The toolkit context's CjkFallbackFonts (TempData, for the life of the window).
inline constexpr uint64_t kCjkFallbackFontsKey = 0x71760000'00000C1Full;

// The first call starts the search; each later call (one per frame from the
// shell while the language needs the fonts) hands the finished fonts to the
// FontSet once. Interface thread only.
void install_cjk_fallback_fonts(ui::UiContext& ui);

}  // namespace qv
