/*
 * Compares the SVG text that the writer functions append with the exact characters expected, from
 * single numbers and colours up to whole treemap cells. The functions share one SvgWriter, which
 * gathers the document in `text` and counts the clip rectangles used for ids. A document is the
 * header, any number of shapes and labels, then svg_write_end. The tests clear `text` between
 * elements to look at one at a time; that leaves the clip count as it was.
 */
#include "fscharts/svg_writer.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "fscharts/ring_layout.hpp"
#include "fscharts/treemap_layout.hpp"

namespace qv {
namespace {

const StraightColor kRed{255, 0, 0, 255};
const StraightColor kShade{0, 0, 0, 128};

TEST(SvgWriter, NumbersAndColours) {
  struct Case {
    float value;
    const char* want;
  };
  // Numbers take the fewest digits that read back as the same float, so 0.1f is not written as
  // 0.100000001. There is never an exponent, and negative zero loses its sign.
  const Case numbers[] = {{1920, "1920"}, {2, "2"}, {0.5f, "0.5"}, {22.25f, "22.25"}, {187.25f, "187.25"},
                          {-3.75f, "-3.75"}, {-0.0f, "0"}, {1e-7f, "0.0000001"}, {1e10f, "10000000000"},
                          {0.1f, "0.1"}};
  for (const auto& c : numbers) {
    std::string out;
    append_svg_number(out, c.value);
    EXPECT_EQ(out, c.want);
  }
  std::string out;
  append_svg_color(out, StraightColor{0x12, 0xab, 0xff, 255});
  EXPECT_EQ(out, "#12abff");
  out.clear();
  append_svg_color(out, kShade);
  // Alpha 128 is written as a fourth pair, 80; the opaque colour above leaves that pair out.
  EXPECT_EQ(out, "#00000080");
}

TEST(SvgWriter, EscapesEntitiesAndWhatXmlForbids) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Each forbidden character or broken byte becomes one U+FFFD, the bytes EF BF BD. U+FFFE is
  // well-formed UTF-8 but not allowed in XML, while tab and newline are allowed and stay. The NUL
  // case needs its explicit length, or the string would end before the NUL.
  const Case cases[] = {
      {"a<b&c", "a&lt;b&amp;c"},
      {"x > \"y\" 'z'", "x &gt; &quot;y&quot; 'z'"},
      {std::string("ctl\x01\x1b", 5), "ctl\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad\xff", "bad\xEF\xBF\xBD"},
      {"tab\tline\n", "tab\tline\n"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},  // U+FFFE
      {std::string("nul\0", 4), "nul\xEF\xBF\xBD"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(svg_escape(c.in), c.want) << c.in;
}

TEST(SvgWriter, ElementsAreWrittenExactly) {
  SvgWriter w = svg_write_header(StraightColor{0xf1, 0xf3, 0xf6, 255}, 1920, 1080);
  EXPECT_EQ(w.text,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1920 1080\" width=\"1920\" height=\"1080\">"
            "<rect width=\"1920\" height=\"1080\" fill=\"#f1f3f6\"/>");
  // Must come before the first clear(): it looks at the space the header call reserved for the
  // rest of the document.
  EXPECT_GE(w.text.capacity(), 16384u);

  w.text.clear();
  // The last two numbers are width and height, not the far corner.
  svg_write_rect(w, kRed, kShade, 0.5f, 10, 100, 22.25f);
  EXPECT_EQ(w.text,
            "<rect x=\"0.5\" y=\"10\" width=\"100\" height=\"22.25\" rx=\"2\" fill=\"#ff0000\" stroke=\"#00000080\" "
            "stroke-width=\"1\"/>");

  w.text.clear();
  svg_write_text(w, "a&b", kRed, std::nullopt, 4, 18);
  EXPECT_EQ(w.text,
            "<text x=\"4\" y=\"18\" font-size=\"14\" fill=\"#ff0000\" font-family=\"system-ui, sans-serif\">"
            "a&amp;b</text>");
  EXPECT_EQ(w.clip_count, 0u) << "no clip rectangle, no id";

  w.text.clear();
  svg_write_circle(w, 960, 540, 187.25f, kRed);
  svg_write_center_label(w, "1 KiB", 960, 540, 36, kShade);
  EXPECT_EQ(w.text,
            "<circle cx=\"960\" cy=\"540\" r=\"187.25\" fill=\"#ff0000\"/>"
            "<text x=\"960\" y=\"540\" font-size=\"36\" fill=\"#00000080\" font-family=\"system-ui, sans-serif\" "
            "text-anchor=\"middle\" dominant-baseline=\"central\">1 KiB</text>");

  w.text.clear();
  // Angle 0 points straight up and angles grow clockwise. A quarter turn goes from (100, 80) on
  // the outer circle to (120, 100), steps in to (110, 100) and returns against the clock to (100,
  // 90), where Z closes the outline.
  svg_write_ring_segment(w, 100, 100, 10, 20, 0, std::numbers::pi_v<float> / 2, kRed, kShade);
  EXPECT_EQ(w.text,
            "<path d=\"M 100 80 A 20 20 0 0 1 120 100 L 110 100 A 10 10 0 0 0 100 90 Z\" fill=\"#ff0000\" "
            "stroke=\"#00000080\" stroke-width=\"1\"/>");
  svg_write_end(w);
  EXPECT_TRUE(w.text.ends_with("/></svg>"));
}

TEST(SvgWriter, LargeArcFlagAbovePi) {
  struct Case {
    float sweep;
    const char* flags;
  };
  // The flags are rotation, large arc and direction. A half turn exactly still takes the small
  // arc; the next float above it must set the large-arc flag, or the arc would bend the wrong way
  // round.
  const Case cases[] = {{std::numbers::pi_v<float>, " 0 0 1 "}, {std::nextafter(std::numbers::pi_v<float>, 4.0f), " 0 1 1 "}};
  for (const auto& c : cases) {
    SvgWriter w;
    svg_write_ring_segment(w, 0, 0, 10, 20, 0, c.sweep, kRed, kShade);
    EXPECT_NE(w.text.find(std::string("A 20 20") + c.flags), std::string::npos) << w.text;
  }
}

TEST(SvgWriter, AWholeTurnGoesRoundInTwoHalves) {
  // Both circles as two half arcs: one arc from a point back to itself draws nothing.
  for (float sweep : {kFullCircle, kFullCircle - 5e-5f}) {
    SvgWriter w;
    // The outer circle runs clockwise and the inner one back against it, so under SVG's default
    // non-zero fill rule they cancel out in the middle and the hole stays empty.
    svg_write_ring_segment(w, 100, 100, 10, 20, 0, sweep, kRed, kShade);
    EXPECT_EQ(w.text,
              "<path d=\"M 100 80 A 20 20 0 0 1 100 120 A 20 20 0 0 1 100 80 L 100 90 A 10 10 0 0 0 100 110 "
              "A 10 10 0 0 0 100 90 Z\" fill=\"#ff0000\" stroke=\"#00000080\" stroke-width=\"1\"/>")
        << sweep;
  }
  SvgWriter w;
  svg_write_ring_segment(w, 100, 100, 10, 20, 0, kFullCircle - 0.01f, kRed, kShade);
  EXPECT_NE(w.text.find("A 20 20 0 1 1 "), std::string::npos) << "a gap that shows: one large arc";
  EXPECT_EQ(w.text.find(" A 20 20 0 0 1 "), std::string::npos) << w.text;
}

TEST(SvgWriter, TreemapCellsNumberTheirClipsInWritingOrder) {
  SvgWriter w;
  const SvgTreemapCells visit{&w, StraightColor{20, 20, 20, 255}};
  ViewNodeData data;
  for (int i = 0; i < 4; ++i) {
    TreemapCell cell;
    cell.data = &data;
    cell.screen_rect = {0.5f, 10, 100.5f, 32.25f};
    // The cell's colour is premultiplied by its alpha and SVG wants it straight: 100 * 255 / 128 =
    // 199, hex c7, while 200 would give 398 and is held at 255, so the result is #ffc70080.
    cell.fill = ui::Color{200, 100, 0, 128};
    cell.outline_color = ui::Color{0, 0, 0, 40};
    // The second cell has no label and so uses up no clip id: four cells give c1, c2 and c3.
    if (i != 1) {
      cell.label = i == 3 ? "a<b&c" : "x";
      cell.header_rect = {2, 2, 50, 20};
      cell.label_pos = {4, 4};
    }
    // False tells the layout to go on to the next cell.
    EXPECT_FALSE(visit(cell));
  }
  EXPECT_EQ(w.clip_count, 3u);
  const std::string& t = w.text;
  EXPECT_NE(t.find("<rect x=\"0.5\" y=\"10\" width=\"100\" height=\"22.25\" rx=\"2\" fill=\"#ffc70080\" "
                   "stroke=\"#00000028\" stroke-width=\"1\"/>"),
            std::string::npos);
  // The label position is the top of the text, but SVG's y is the baseline, so y is 4 + 14 = 18.
  // The corner rectangle (2, 2, 50, 20) becomes width 48 and height 18.
  EXPECT_NE(t.find("<clipPath id=\"c1\"><rect x=\"2\" y=\"2\" width=\"48\" height=\"18\"/></clipPath>"
                   "<text x=\"4\" y=\"18\" font-size=\"14\" fill=\"#141414\" clip-path=\"url(#c1)\" "
                   "font-family=\"system-ui, sans-serif\">x</text>"),
            std::string::npos);
  EXPECT_LT(t.find("id=\"c2\""), t.find("id=\"c3\""));
  EXPECT_NE(t.find("url(#c3)\" font-family=\"system-ui, sans-serif\">a&lt;b&amp;c</text>"), std::string::npos);
  EXPECT_EQ(t.find('\n'), std::string::npos);
  // The height is the same for any text, as no font is measured here.
  EXPECT_EQ(svg_treemap_label_height("anything at all"), 14);
}

}  // namespace
}  // namespace qv
