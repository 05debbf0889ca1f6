/*
 * Lays out text with a fake font whose characters are all 10 wide, so each expected cut and row
 * break can be counted by hand. Runs of text with a format are collected in a RichText, and elide
 * and layout_rich_text fit text to a width they measure through TextMeasure. label_widget is
 * checked for the runs it builds, without a layout.
 */
#include "uiutils/imgui_ext/rich_text.hpp"

#include <gtest/gtest.h>

#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

// Every character is 10 wide ("…" too), rows are the font size high.
struct FakeMeasure final : TextMeasure {
  float width(const TextFormat&, std::string_view text) const override {
    float w = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx): "…" has three bytes but counts once, and "äöü"
    // measures 30.
    for (std::size_t i = 0; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) w += 10;
    return w;
  }
  float row_height(const TextFormat& f) const override { return f.size; }
};

TEST(IsolationMarks, AreDroppedFromEveryText) {
  EXPECT_EQ(drop_isolation_marks("Loading \u2068a.fssz\u2069…"), "Loading a.fssz…");
  EXPECT_EQ(drop_isolation_marks("\u2066\u2067x\u2069"), "x");
  EXPECT_EQ(drop_isolation_marks("\u2065\u206A"), "\u2065\u206A") << "neighbours stay";
  RichText t;
  t.append("\u2068\u2069", {});
  // Text made up of marks alone adds no run, not even an empty one.
  EXPECT_TRUE(t.runs.empty());
}

TEST(Elide, CutsAtACharacterWithAnEllipsis) {
  FakeMeasure m;
  struct Case {
    const char* text;
    float width;
    const char* out;
    bool cut;
  };
  // At 99 the ellipsis takes 10 and leaves 89, room for the eight characters of "report.t". At 5
  // the ellipsis stays although it is too wide itself. The last case fits in 20 because the marks
  // are dropped and not measured.
  const Case cases[] = {
      {"report.txt", 100, "report.txt", false},
      {"report.txt", 99, "report.t…", true},
      {"report.txt", 10, "…", true},
      {"report.txt", 5, "…", true},
      {"äöü", 25, "ä…", true},  // never inside a character
      {"\u2068ab\u2069", 20, "ab", false},
  };
  for (const auto& c : cases) {
    Elided e = elide(m, TextFormat{}, c.text, c.width);
    EXPECT_EQ(e.text, c.out) << c.text << " @" << c.width;
    EXPECT_EQ(e.cut, c.cut) << c.text;
  }
}

TEST(LayoutRichText, OneRowCutsAndWrappedRowsBreakAtSpaces) {
  FakeMeasure m;
  RichText t;
  TextFormat a, b;
  b.underline = true;
  t.append("one two ", a);
  t.append("three", b);
  // The text is 130 wide. In one row of 80 the ellipsis takes 10, which leaves 70 for the seven
  // characters of "one two".
  TextLayout single = layout_rich_text(t, m, LayoutLimits{80, 0, false, true});
  EXPECT_TRUE(single.elided);
  ASSERT_EQ(single.runs.size(), 2u);
  EXPECT_EQ(single.runs[0].text + single.runs[1].text, "one two…") << "the ellipsis never overflows the width";
  EXPECT_LE(single.runs[1].x + single.runs[1].width, 80);

  // "one two " fills the 80 exactly, its trailing space included, so "three" starts the second
  // row, one row height of 14 further down.
  TextLayout wrapped = layout_rich_text(t, m, LayoutLimits{80, 0, true, true});
  EXPECT_FALSE(wrapped.elided);
  EXPECT_EQ(wrapped.rows, 2);
  ASSERT_EQ(wrapped.runs.size(), 2u);
  EXPECT_EQ(wrapped.runs[0].text, "one two ");
  EXPECT_EQ(wrapped.runs[1].text, "three");
  EXPECT_EQ(wrapped.runs[1].x, 0);
  EXPECT_EQ(wrapped.runs[1].y, 14);
  EXPECT_TRUE(wrapped.runs[1].format.underline);

  // Wrapping is on, but only one row is allowed, so the rest of the text is cut instead of
  // wrapped.
  TextLayout limited = layout_rich_text(t, m, LayoutLimits{40, 1, true, true});
  EXPECT_TRUE(limited.elided);
  EXPECT_EQ(limited.rows, 1);
}

TEST(LabelWidget, SplitsTheTextIntoPlainAndHighlightedRuns) {
  const ThemeVisuals dark = theme_visuals(false);
  const Color c = Color::rgb(1, 2, 3);
  // A range runs from its first offset up to, but not including, its second: {0, 6} covers
  // "report".
  RichText one = label_widget(dark, "report.txt", {{0, 6}}, c, false, false);
  ASSERT_EQ(one.runs.size(), 2u);
  EXPECT_EQ(one.runs[0].text, "report");
  EXPECT_EQ(one.runs[0].format.background, dark.colors.label_highlight);
  EXPECT_EQ(one.runs[1].text, ".txt");
  EXPECT_FALSE(one.runs[1].format.background.has_value());

  // An empty range still splits the text at its offset but highlights nothing.
  RichText empty_range = label_widget(dark, "report.txt", {{2, 2}}, c, true, true);
  ASSERT_EQ(empty_range.runs.size(), 2u);
  EXPECT_EQ(empty_range.runs[0].text, "re");
  EXPECT_EQ(empty_range.runs[1].text, "port.txt");
  EXPECT_TRUE(empty_range.runs[1].format.italic);
  EXPECT_TRUE(empty_range.runs[1].format.strikethrough);
  EXPECT_FALSE(empty_range.runs[0].format.background.has_value());

  EXPECT_TRUE(label_widget(dark, "", {}, c, false, false).runs.empty());
  EXPECT_EQ(label_widget(dark, "abc", {}, c, false, false).runs.size(), 1u);
}

}  // namespace
}  // namespace qv::ui
