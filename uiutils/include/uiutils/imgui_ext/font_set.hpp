#pragma once
// FontSet: the fonts of the interface, baked into the toolkit's atlas. Two
// text families (proportional DejaVu Sans, monospace DejaVu Sans Mono) and
// the icon font, which is also merged at the lowest priority into every
// proportional bake so icons render inline in text. Each family is baked
// at a few sizes; other sizes are drawn scaled from the nearest bake.
//
// Callers hold FontIds, never the toolkit's font pointers: a rebuild (a
// fallback font added between frames) replaces them.
//
// Interface thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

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
  // Adds every bake to `atlas` (cleared first) and builds it with FreeType
  // at `pixels_per_point`. False when the toolkit could not build it.
  bool build(ImFontAtlas& atlas, float pixels_per_point = 1.0f);

  // The bake of `family` nearest to `size` points.
  FontId font(FontFamily family, float size) const;
  FontId style_font(TextStyle style) const { return font(text_style_family(style), text_style_size(style)); }
  // Valid until the next build().
  ImFont* imfont(FontId id) const;
  float baked_size(FontId id) const;

  // A fallback face (for example CJK) merged at the lowest priority into the
  // proportional and monospace bakes at the next build, with the code points
  // to take from it. The bytes stay shared with the caller.
  void add_fallback(std::shared_ptr<const std::vector<unsigned char>> bytes, int face_index,
                    std::vector<char32_t> code_points);
  bool has_fallbacks() const { return !fallbacks_.empty(); }

  // Text about to be drawn: while fallback faces exist, code points no bake
  // holds are remembered and join the fallbacks' code points at a later
  // rebuild, at most one every missing_glyph_interval. Each code point is
  // tried once per run. Cheap for text whose characters were seen before.
  void note_drawn_text(std::string_view utf8) const;
  static constexpr std::chrono::seconds missing_glyph_interval{3};

  // Asks the shell to rebuild the atlas between frames.
  void request_rebuild() { rebuild_requested_ = true; }
  // Whether the shell should rebuild now: asked for, or missing code points
  // wait and the last build is missing_glyph_interval old.
  bool take_rebuild_request(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  struct Bake {
    FontFamily family;
    float size;
    ImFont* font = nullptr;
  };
  struct Fallback {
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    int face_index;
    std::vector<char32_t> code_points;
    std::vector<uint16_t> ranges;  // zero-terminated pairs, built at each build()
  };
  std::vector<Bake> bakes_;
  std::vector<uint16_t> icon_ranges_;  // zero-terminated pairs
  std::vector<Fallback> fallbacks_;
  bool rebuild_requested_ = false;
  // Bookkeeping of drawing, which leaves the fonts themselves unchanged.
  mutable std::vector<bool> glyph_tried_;         // per BMP code point: looked up once already
  mutable std::vector<char32_t> glyphs_missing_;  // waiting for the next rebuild
  std::vector<char32_t> glyphs_added_;    // joined the fallbacks' code points
  std::chrono::steady_clock::time_point last_build_{};
};

// Turns code points into the toolkit's zero-terminated range list: sorted,
// joined where adjacent, limited to the 16-bit plane.
std::vector<uint16_t> glyph_ranges(std::span<const char32_t> code_points);

}  // namespace qv::ui
