#pragma once
// FontSet: the fonts of the interface, baked into the toolkit's atlas. Two
// text families (proportional DejaVu Sans, monospace DejaVu Sans Mono) and
// the icon font, which is also merged at the lowest priority into every
// proportional bake so icons render inline in text. Each family is baked
// at a few sizes; other sizes are drawn scaled from the nearest bake.
//
// Fallback faces (CJK) supply what the built-in faces lack. Their glyphs
// are rasterised and packed on a worker, then copied into room the atlas
// keeps free for them and added to the text bakes between two frames: no
// allocation, no new texture, only the rows that changed go to the GPU. So
// the window keeps drawing while faces are added. (On a virtual machine the
// first touch of fresh memory costs far more than filling it: the room is
// touched once, when the atlas is first built.) Only when the room is full
// is the atlas baked anew.
//
// Callers hold FontIds, never the toolkit's font pointers: a rebuild
// replaces them.
//
// Interface thread only, apart from the worker it owns (joined by the
// destructor).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "uiutils/imgui_ext/fallback_glyphs.hpp"
#include "uiutils/imgui_ext/glyph_store.hpp"
#include "uiutils/imgui_ext/shelf_packer.hpp"

struct ImFont;
struct ImFontAtlas;

namespace qv {
class RepaintRequester;
}

namespace qv::ui {

enum class FontFamily : uint8_t { Proportional, Monospace, Icons };

// The text styles of the interface. Proportional sizes are the toolkit's
// defaults multiplied by 1.1 and rounded: Small 10, Body 14, Button 14,
// Heading 20; Monospace stays 12.
enum class TextStyle : uint8_t { Small, Body, Button, Heading, Monospace };

struct FontId {
  uint16_t index = 0;
  friend bool operator==(const FontId&, const FontId&) = default;
};

// What changed in the atlas's coverage pixels since its texture was made.
struct AtlasChange {
  bool rebuilt = false;  // a new atlas: the texture is to be made anew
  int first_row = 0, end_row = 0;  // else these rows changed (none when equal)
  bool any() const { return rebuilt || end_row > first_row; }
};

class FontSet {
 public:
  FontSet();
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  static float text_style_size(TextStyle style);
  static FontFamily text_style_family(TextStyle style);

  // The icon code points to bake (from the icon table); before build().
  void set_icon_code_points(std::span<const char32_t> code_points);
  // Whether build() keeps room in the atlas for fallback glyphs (the
  // window's atlas does; without it every addition bakes the atlas anew,
  // which windowless tests can afford). Before build().
  void keep_room_for_fallbacks(bool keep) { keep_room_ = keep; }
  // Bakes the atlas with the toolkit's builder at `pixels_per_point`:
  // the built-in faces, the room, and the fallback glyphs known so far (any
  // not rasterised yet are rasterised here, not on the worker). Tens of
  // milliseconds and more: for the start (before the toolkit context
  // exists), tests, and the rare atlas whose room is full. False when the
  // toolkit could not build it.
  bool build(ImFontAtlas& atlas, float pixels_per_point = 1.0f);
  // Between frames, after take_rebuild_request() answered true: adds the
  // glyphs the worker has packed to the atlas, or bakes it anew when asked
  // to or when they do not fit. Answers what the texture must follow.
  AtlasChange update(ImFontAtlas& atlas);

  // The bake of `family` nearest to `size` points.
  FontId font(FontFamily family, float size) const;
  FontId style_font(TextStyle style) const { return font(text_style_family(style), text_style_size(style)); }
  // Valid until the next build().
  ImFont* imfont(FontId id) const;
  float baked_size(FontId id) const;
  // How far the Latin glyphs of `font` (one of the bakes, drawn at `size`
  // points) reach below its line, which the toolkit takes to be the font
  // size: the room a one-line text needs under its line so that underscores
  // and descenders are not clipped. 0 for a font that is not a bake.
  float overhang_below(const ImFont* font, float size) const;

  // A fallback face (for example CJK) behind the built-in faces of the
  // proportional and monospace bakes: it supplies the glyphs they lack.
  // `code_points` are rasterised from it (or from an earlier fallback that
  // has them) on the worker, and so are code points drawn while no face
  // had them; later ones join as note_drawn_text says. The bytes stay
  // shared with the caller.
  void add_fallback(std::shared_ptr<const std::vector<unsigned char>> bytes, int face_index,
                    std::vector<char32_t> code_points);
  bool has_fallbacks() const { return !faces_.empty(); }
  // Whoever looks for fallback faces says so while the search runs.
  void expect_fallbacks(bool expected) { fallbacks_expected_ = expected; }

  // Text about to be drawn: code points no bake holds are remembered and,
  // once fallback faces exist, rasterised from them and added at a later
  // update, at most one every missing_glyph_interval. Each code point is
  // tried once per run. Cheap for text whose characters were seen before.
  void note_drawn_text(std::string_view utf8) const;
  static constexpr std::chrono::seconds missing_glyph_interval{3};
  // Whether text drawn held a CJK character (is_cjk_code_point) that no
  // face has while no fallback face is there: the fallback faces are wanted.
  bool wants_cjk_faces() const { return wants_cjk_; }

  // Who is woken (any thread) when the worker has packed new glyphs.
  void set_wake(std::shared_ptr<RepaintRequester> wake) { wake_ = std::move(wake); }
  // Asks for the atlas to be baked anew between frames.
  void request_rebuild() { rebuild_requested_ = true; }
  // Between frames: takes the worker's glyphs when it is done, starts it on
  // glyphs that wait (fallback code points, or missing ones once
  // missing_glyph_interval has passed since the last change), and answers
  // whether update() has work.
  bool take_rebuild_request(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // Whether glyphs are on their way: fallback faces are being looked for,
  // the worker runs, glyphs wait for it (the interval aside) or for update().
  bool glyphs_pending() const;
  // Blocks until the worker is done (tests and benchmarks).
  void wait_for_glyphs();

 private:
  struct Bake {
    FontFamily family;
    float size;
    ImFont* font = nullptr;
    float ascent = 0;          // of its own face, pixels
    float overhang_below = 0;  // points
  };
  struct Job;
  struct Placed;  // glyphs rasterised and placed in the room, waiting for update()
  std::vector<float> fallback_sizes() const;  // the text bakes' pixel sizes, in bake order
  std::vector<char32_t> take_wanted();
  void start_job();
  void take_finished_job();
  void add_to_atlas(ImFontAtlas& atlas, const GlyphStore& glyphs, const std::unordered_map<uint32_t, ShelfPlace>& places,
                    AtlasChange& change);

  std::vector<Bake> bakes_;
  std::vector<uint16_t> icon_ranges_;  // zero-terminated pairs
  float pixels_per_point_ = 0;         // of the last build; 0 before it
  bool keep_room_ = false;
  int room_x_ = 0, room_y_ = 0;  // the room's corner in the atlas
  ShelfPacker packer_;           // what of the room is taken
  GlyphStore fallback_;          // every fallback glyph in the atlas, per text bake
  std::vector<FallbackFace> faces_;
  std::vector<char32_t> wanted_;     // fallback code points not rasterised yet
  std::vector<char32_t> tried_;      // rasterised (sorted)
  std::vector<char32_t> not_found_;  // in no face so far
  std::unique_ptr<Placed> placed_;
  bool rebuild_requested_ = false;
  bool fallbacks_expected_ = false;
  std::shared_ptr<RepaintRequester> wake_;
  std::unique_ptr<Job> job_;
  // Bookkeeping of drawing, which leaves the fonts themselves unchanged.
  mutable std::vector<bool> glyph_tried_;         // per BMP code point: looked up once already
  mutable std::vector<char32_t> glyphs_missing_;  // waiting for the next rebuild
  mutable bool wants_cjk_ = false;
  std::chrono::steady_clock::time_point last_change_{};
};

// Turns code points into the toolkit's zero-terminated range list: sorted,
// joined where adjacent, limited to the 16-bit plane.
std::vector<uint16_t> glyph_ranges(std::span<const char32_t> code_points);

}  // namespace qv::ui
