#pragma once
// The SVG elements of the chart export, written straight into one text:
// the document start with its background, cell rectangles, clipped labels,
// the ring chart's disc, centre label and segments. Elements follow each
// other with no separator; there is no XML declaration.
//
// Numbers are 32-bit floats in their shortest round-tripping decimal form,
// never with an exponent ("1920", "0.5", "22.25"); colours are "#rrggbb",
// with two more alpha digits when not opaque. Writers cannot fail; they
// touch only the writer they are given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/view_model/chart_rect.hpp"
#include "fscharts/chart_colors.hpp"

namespace qv {

struct TreemapCell;

struct SvgWriter {
  std::string text;         // 16384 bytes reserved at the start
  uint64_t clip_count = 0;  // clip paths written so far
};

// The text with "&", "<", ">" and '"' as entities, ill-formed UTF-8 and the
// characters XML 1.0 forbids (controls other than tab and line breaks,
// U+FFFE, U+FFFF) as U+FFFD. Apostrophes pass unchanged.
std::string svg_escape(std::string_view text);
void append_svg_escaped(std::string& out, std::string_view text);

// The number as the document writes it.
void append_svg_number(std::string& out, float value);
// "#rrggbb" or "#rrggbbaa".
void append_svg_color(std::string& out, StraightColor color);

// Opens the `svg` element (SVG namespace, viewBox "0 0 W H", width, height)
// and fills the canvas with the background.
SvgWriter svg_write_header(StraightColor background, float width, float height);
// A cell: `rect` with x, y, width, height, rx 2, fill, stroke, stroke-width 1.
void svg_write_rect(SvgWriter& w, StraightColor fill, StraightColor stroke, float x, float y, float width,
                    float height);
// A label at 14 px; with a clip rectangle (x0, y0, width, height) it first
// writes a clipPath "c<n>" (numbered from 1 in writing order) and refers to it.
void svg_write_text(SvgWriter& w, std::string_view text, StraightColor color, std::optional<ChartRect> clip, float x,
                    float y);
// The ring chart's centre disc.
void svg_write_circle(SvgWriter& w, float cx, float cy, float r, StraightColor fill);
// A label centred on (x, y).
void svg_write_center_label(SvgWriter& w, std::string_view text, float x, float y, float font_size,
                            StraightColor fill);
// One annular segment around (cx, cy): outer arc clockwise from the start
// angle, inner arc back; angles in radians from 12 o'clock. A sweep of a
// whole turn (within 1e-4) writes each circle as two half arcs, since an
// arc that ends where it starts draws nothing.
void svg_write_ring_segment(SvgWriter& w, float cx, float cy, float inner_radius, float outer_radius,
                            float start_angle, float sweep, StraightColor fill, StraightColor stroke);
// Closes the document.
void svg_write_end(SvgWriter& w);

// The treemap export's callbacks: every label measures 14 pixels; each cell
// becomes a rect and, when labelled, a clipped text at its header.
float svg_treemap_label_height(std::string_view text);
struct SvgTreemapCells {
  SvgWriter* writer;
  StraightColor label_color;
  bool operator()(const TreemapCell& cell) const;
};

}  // namespace qv
