/*
 * Builds an SVG document by appending markup to the one string held in an SvgWriter.
 * svg_write_header creates the writer, opens the root element and paints the background; the other
 * svg_write functions append elements, and svg_write_end closes the root, so it has to come last.
 * SVG paints in document order, so the order of calls decides what covers what. SvgTreemapCells
 * connects this to the treemap layout, as the visitor that writes a rectangle and, if there is
 * one, a label for each cell.
 */
#include "fscharts/svg_writer.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

#include "fscharts/treemap_layout.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

constexpr std::string_view kFontFamily = "system-ui, sans-serif";

// XML 1.0 cannot carry these characters even as numeric references, so one of them in a file name
// would make the whole document ill-formed. Tab, line feed and carriage return are allowed.
bool forbidden_in_xml(char32_t c) {
  return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

void attr_number(std::string& out, std::string_view name, float value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_svg_number(out, value);
  out += '"';
}

void attr_color(std::string& out, std::string_view name, StraightColor color) {
  out += ' ';
  out += name;
  out += "=\"";
  append_svg_color(out, color);
  out += '"';
}

// The value is written as it stands, without escaping, so it must be a literal or a generated id.
// Text from outside belongs in append_svg_escaped.
void attr_text(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

}  // namespace

// Quotes are escaped too, so the result fits in a quoted attribute as well as between tags. Bytes
// below 0x80 are handled here; for longer sequences the loop relies on decode_one to move pos
// forward.
void append_svg_escaped(std::string& out, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for ASCII without
    // this cast.
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      switch (byte) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          if (forbidden_in_xml(byte)) unicode::append_utf8(out, U'\uFFFD');
          else out += static_cast<char>(byte);
      }
      continue;
    }
    const char32_t c = unicode::decode_one(text, pos);
    unicode::append_utf8(out, forbidden_in_xml(c) ? U'\uFFFD' : c);
  }
}

std::string svg_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_svg_escaped(out, text);
  return out;
}

void append_svg_number(std::string& out, float value) {
  if (!std::isfinite(value) || value == 0) value = 0;  // no "-0", no "nan"
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same float, in
  // no locale and with no exponent: 14 gives "14", 0.5 gives "0.5". A float needs at most about 50
  // characters this way, so the buffer suffices.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void append_svg_color(std::string& out, StraightColor c) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto byte = [&out](uint8_t v) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  };
  out += '#';
  byte(c.r), byte(c.g), byte(c.b);
  // Opaque colours keep the six-digit form: 128, 0, 64 gives #800040, and with alpha 128 it
  // becomes #80004080.
  if (c.a != 255) byte(c.a);
}

SvgWriter svg_write_header(StraightColor background, float width, float height) {
  SvgWriter w;
  w.text.reserve(16384);
  std::string& t = w.text;
  t += "<svg";
  attr_text(t, "xmlns", "http://www.w3.org/2000/svg");
  t += " viewBox=\"0 0 ";
  append_svg_number(t, width);
  t += ' ';
  append_svg_number(t, height);
  t += '"';
  attr_number(t, "width", width);
  attr_number(t, "height", height);
  t += "><rect";
  attr_number(t, "width", width);
  attr_number(t, "height", height);
  attr_color(t, "fill", background);
  t += "/>";
  return w;
}

void svg_write_rect(SvgWriter& w, StraightColor fill, StraightColor stroke, float x, float y, float width,
                    float height) {
  std::string& t = w.text;
  t += "<rect";
  attr_number(t, "x", x);
  attr_number(t, "y", y);
  attr_number(t, "width", width);
  attr_number(t, "height", height);
  attr_number(t, "rx", 2);
  attr_color(t, "fill", fill);
  attr_color(t, "stroke", stroke);
  attr_number(t, "stroke-width", 1);
  t += "/>";
}

// y is the text's baseline, not its top. The clip rectangle is in the same coordinates as x and y.
void svg_write_text(SvgWriter& w, std::string_view text, StraightColor color, std::optional<ChartRect> clip, float x,
                    float y) {
  std::string& t = w.text;
  std::string clip_id;
  if (clip) {
    // Ids must be unique within the document or the reference would find another label's
    // rectangle. The counter lives in the writer, so labels get c1, c2 and so on.
    clip_id = "c" + std::to_string(++w.clip_count);
    t += "<clipPath";
    attr_text(t, "id", clip_id);
    t += "><rect";
    attr_number(t, "x", clip->x0);
    attr_number(t, "y", clip->y0);
    attr_number(t, "width", clip->width());
    attr_number(t, "height", clip->height());
    t += "/></clipPath>";
  }
  t += "<text";
  attr_number(t, "x", x);
  attr_number(t, "y", y);
  attr_number(t, "font-size", 14);
  attr_color(t, "fill", color);
  if (clip) attr_text(t, "clip-path", "url(#" + clip_id + ")");
  attr_text(t, "font-family", kFontFamily);
  t += '>';
  append_svg_escaped(t, text);
  t += "</text>";
}

void svg_write_circle(SvgWriter& w, float cx, float cy, float r, StraightColor fill) {
  std::string& t = w.text;
  t += "<circle";
  attr_number(t, "cx", cx);
  attr_number(t, "cy", cy);
  attr_number(t, "r", r);
  attr_color(t, "fill", fill);
  t += "/>";
}

void svg_write_center_label(SvgWriter& w, std::string_view text, float x, float y, float font_size,
                            StraightColor fill) {
  std::string& t = w.text;
  t += "<text";
  attr_number(t, "x", x);
  attr_number(t, "y", y);
  attr_number(t, "font-size", font_size);
  attr_color(t, "fill", fill);
  attr_text(t, "font-family", kFontFamily);
  attr_text(t, "text-anchor", "middle");
  attr_text(t, "dominant-baseline", "central");
  t += '>';
  append_svg_escaped(t, text);
  t += "</text>";
}

// Angles are in radians, clockwise from 12 o'clock. SVG's y axis points down, so taking off a
// quarter turn puts angle 0 at (cx, cy - r), and a quarter sweep ends at (cx + r, cy).
void svg_write_ring_segment(SvgWriter& w, float cx, float cy, float inner_radius, float outer_radius,
                            float start_angle, float sweep, StraightColor fill, StraightColor stroke) {
  const float pi = std::numbers::pi_v<float>;
  const float quarter = pi / 2;
  const float a = start_angle - quarter, b = start_angle + sweep - quarter;
  // An arc whose end point is its start point draws nothing, so a ring that
  // closes (a lone child takes its parent's whole turn) goes round in two
  // halves. Short of the turn by less than this, the gap would not show.
  constexpr float kWholeTurnSlack = 1e-4f;
  const bool whole = sweep >= 2 * pi - kWholeTurnSlack;
  // Two arcs of one radius join the same end points in a given direction's sense, and this flag
  // asks for the longer: a sweep of 1.5 pi needs "1". The halves of a whole turn are pi each and
  // use "0".
  const char* large = !whole && sweep > pi ? "1" : "0";
  std::string& t = w.text;
  auto point = [&](float r, float angle) {
    t += ' ';
    append_svg_number(t, cx + r * std::cos(angle));
    t += ' ';
    append_svg_number(t, cy + r * std::sin(angle));
  };
  // Leaves the command without its end point, so a call to point must follow.
  auto arc = [&](float r, const char* sweep_flag) {
    t += " A ";
    append_svg_number(t, r);
    t += ' ';
    append_svg_number(t, r);
    t += " 0 ";
    t += large;
    t += ' ';
    t += sweep_flag;
  };
  t += "<path d=\"M";
  point(outer_radius, a);
  // The outer edge runs clockwise and the inner edge back the other way. Their windings cancel
  // inside the inner radius, which keeps the hole unfilled.
  if (whole) {
    arc(outer_radius, "1");
    point(outer_radius, a + pi);
    arc(outer_radius, "1");
    point(outer_radius, a);
    t += " L";
    point(inner_radius, a);
    arc(inner_radius, "0");
    point(inner_radius, a + pi);
    arc(inner_radius, "0");
    point(inner_radius, a);
  } else {
    arc(outer_radius, "1");
    point(outer_radius, b);
    t += " L";
    point(inner_radius, b);
    arc(inner_radius, "0");
    point(inner_radius, a);
  }
  t += " Z\"";
  attr_color(t, "fill", fill);
  attr_color(t, "stroke", stroke);
  attr_number(t, "stroke-width", 1);
  t += "/>";
}

void svg_write_end(SvgWriter& w) { w.text += "</svg>"; }

// Has to agree with the font size of 14 in svg_write_text, since the layout reserves header space
// from it.
float svg_treemap_label_height(std::string_view) { return 14; }

// Cell colours are premultiplied while SVG expects straight alpha, hence the conversions. Adding
// 14 to the label's top gives the baseline. Returning false keeps the layout going to the next
// cell.
bool SvgTreemapCells::operator()(const TreemapCell& cell) const {
  const ChartRect& r = cell.screen_rect;
  svg_write_rect(*writer, StraightColor::from_premultiplied(cell.fill),
                 StraightColor::from_premultiplied(cell.outline_color), r.x0, r.y0, r.width(), r.height());
  if (cell.label)
    svg_write_text(*writer, *cell.label, label_color, cell.header_rect, cell.label_pos.x, cell.label_pos.y + 14);
  return false;
}

}  // namespace qv
