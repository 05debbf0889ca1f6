#pragma once
// Styled text: runs of text with their own font, colour, background,
// italic, underline and strikethrough, laid out in rows within a width and
// a row limit, optionally ended with "…" when cut; and elide(), which
// shortens one text to a width at any character.
//
// Layout is a pure function of the runs and a measure, so it is tested
// with a fake measure; FontMeasure measures with the baked fonts. Every
// text entry point drops the Unicode isolation marks U+2066 to U+2069
// (messages carry them around arguments; the fonts have no glyphs).
//
// Interface thread only.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/font_set.hpp"

struct ImDrawList;

namespace qv::ui {

// The text without U+2066, U+2067, U+2068 and U+2069.
std::string drop_isolation_marks(std::string_view text);

struct TextFormat {
  FontFamily family = FontFamily::Proportional;
  float size = 14;
  Color color = Color::rgb(255, 255, 255);
  std::optional<Color> background;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

struct TextRun {
  std::string text;
  TextFormat format;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct RichText {
  std::vector<TextRun> runs;
  void append(std::string_view text, const TextFormat& format);
};

class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual float width(const TextFormat& format, std::string_view text) const = 0;
  virtual float row_height(const TextFormat& format) const = 0;
};

// Measures with the baked fonts (scaled from the nearest bake).
class FontMeasure final : public TextMeasure {
 public:
  explicit FontMeasure(const FontSet& fonts) : fonts_(fonts) {}
  float width(const TextFormat& format, std::string_view text) const override;
  float row_height(const TextFormat& format) const override;

 private:
  const FontSet& fonts_;
};

struct LaidRun {
  std::string text;
  TextFormat format;
  float x = 0, y = 0, width = 0, height = 0;
};

struct TextLayout {
  std::vector<LaidRun> runs;
  float width = 0, height = 0;
  int rows = 0;
  bool elided = false;  // text was cut (and "…" added when asked)
};

struct LayoutLimits {
  float max_width = std::numeric_limits<float>::infinity();
  int max_rows = 0;       // 0: unlimited
  bool wrap = false;      // break at spaces into rows; otherwise one row
  bool ellipsis = true;   // end a cut text with "…"
};

TextLayout layout_rich_text(const RichText& text, const TextMeasure& measure, const LayoutLimits& limits = {});

// Paints a layout with its top-left at (x, y).
void paint_text_layout(ImDrawList* list, const FontSet& fonts, float x, float y, const TextLayout& layout,
                       float alpha = 1.0f);

struct Elided {
  std::string text;
  bool cut = false;
};
// The text shortened to `width` at a character boundary and ended with "…"
// when it does not fit; unchanged when it does.
Elided elide(const TextMeasure& measure, const TextFormat& format, std::string_view text, float width);
// elide() with the baked fonts at the toolkit's current font size, as a
// label drawn at the cursor's font would be measured. Inside a frame.
Elided elide_at_font_size(const FontSet& fonts, std::string_view text, float width);

}  // namespace qv::ui
