/*
 * Lays out styled runs in rows, shortens text with an ellipsis and paints the result.
 * layout_rich_text places as much of each run as fits, then either wraps or cuts the row and
 * stops; paint_text_layout draws the placed runs from a given origin. Widths come from a
 * TextMeasure, so layout itself needs no draw list. Isolation marks are dropped on append, by
 * FontMeasure and by elide, so they add no width.
 */
#include "uiutils/imgui_ext/rich_text.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace qv::ui {
namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // …

// Byte length of the UTF-8 sequence starting with `lead` (1 for stray bytes).
std::size_t seq_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Longest prefix (at a character boundary) of `text` no wider than `width`:
// a binary search over the boundaries, so a long text costs a few
// measurements, not one per character.
std::size_t fitting_prefix(const TextMeasure& m, const TextFormat& f, std::string_view text, float width) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size();) {
    // The clamp keeps a sequence cut short at the end of the text from giving an end past it.
    at = std::min(text.size(), at + seq_len(static_cast<unsigned char>(text[at])));
    ends.push_back(at);
  }
  std::size_t lo = 0, hi = ends.size();  // ends[0, lo) fit; ends[hi, n) do not
  // Relies on a longer prefix never being narrower. With ends {1, 2, 3, 4} and room for two
  // characters, mid 2 fails, mid 1 fits, and lo stops at 2, which returns ends[1] = 2.
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (m.width(f, text.substr(0, ends[mid])) <= width) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? 0 : ends[lo - 1];
}

}  // namespace

std::string drop_isolation_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // U+2066..U+2069 are E2 81 A6..A9.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x81 && static_cast<unsigned char>(text[i + 2]) >= 0xA6 &&
        static_cast<unsigned char>(text[i + 2]) <= 0xA9) {
      i += 3;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

void RichText::append(std::string_view text, const TextFormat& format) {
  std::string clean = drop_isolation_marks(text);
  // Text made up of nothing but marks adds no run.
  if (clean.empty()) return;
  runs.push_back(TextRun{std::move(clean), format});
}

float FontMeasure::width(const TextFormat& f, std::string_view text) const {
  const std::string clean = drop_isolation_marks(text);
  ImFont* font = fonts_.imfont(fonts_.font(f.family, f.size));
  if (font == nullptr) return 0;
  return font->CalcTextSizeA(f.size, std::numeric_limits<float>::max(), 0.0f, clean.data(), clean.data() + clean.size())
      .x;
}

float FontMeasure::row_height(const TextFormat& f) const { return f.size; }

TextLayout layout_rich_text(const RichText& text, const TextMeasure& m, const LayoutLimits& limits) {
  TextLayout out;
  float x = 0, y = 0, row_h = 0;
  int row = 0;
  auto new_row = [&] {
    // The row is as tall as its tallest run: sizes 14 and 20 move the next row down by 20.
    y += row_h;
    x = 0;
    row_h = 0;
    ++row;
  };
  auto place = [&](std::string piece, const TextFormat& f) {
    const float w = m.width(f, piece);
    const float h = m.row_height(f);
    // Runs in a row share the same y, so they line up by their tops whatever their sizes.
    out.runs.push_back(LaidRun{std::move(piece), f, x, y, w, h});
    x += w;
    row_h = std::max(row_h, h);
    out.width = std::max(out.width, x);
  };
  // Cuts the current row at the width with "…" and stops the layout.
  auto cut_here = [&](std::string_view rest, const TextFormat& f) {
    out.elided = true;
    const float ell = limits.ellipsis ? m.width(f, ellipsis) : 0;
    // No room for the ellipsis after what is placed: shorten the row's
    // earlier runs, character by character.
    while (x + ell > limits.max_width && !out.runs.empty() && out.runs.back().y == y) {
      // Only runs of the current row are shortened; rows above stay as they are. Once a run is
      // emptied and removed, the loop goes on with the one before it.
      LaidRun& last = out.runs.back();
      std::size_t cut = last.text.size();
      while (cut > 0 && (static_cast<unsigned char>(last.text[cut - 1]) & 0xC0) == 0x80) --cut;
      // The loop above has stepped back over the continuation bytes, and this drops the lead byte,
      // so a two-byte character goes from cut 2 to 1 to 0 and is never split.
      if (cut > 0) --cut;
      last.text.resize(cut);
      x = last.x + m.width(last.format, last.text);
      last.width = x - last.x;
      if (last.text.empty()) out.runs.pop_back();
    }
    // With max_width 100, x at 40 and an ellipsis 10 wide, the rest gets 50. The clamp covers a
    // row too narrow for even the ellipsis.
    std::size_t n = fitting_prefix(m, f, rest, std::max(0.0f, limits.max_width - x - ell));
    std::string piece(rest.substr(0, n));
    if (limits.ellipsis) piece += ellipsis;
    place(std::move(piece), f);
  };
  for (std::size_t ri = 0; ri < text.runs.size(); ++ri) {
    const TextRun& run = text.runs[ri];
    std::string_view rest = run.text;
    while (!rest.empty()) {
      const float w = m.width(run.format, rest);
      if (x + w <= limits.max_width) {
        place(std::string(rest), run.format);
        break;
      }
      // Rows count from 0, so with max_rows 2 the row numbered 1 is the last. A max_rows of 0 sets
      // no limit, and without wrap the first row is also the last.
      const bool last_row = !limits.wrap || (limits.max_rows > 0 && row + 1 >= limits.max_rows);
      if (last_row) {
        cut_here(rest, run.format);
        goto done;
      }
      // Break at the last space that fits, else at any character.
      std::size_t fit = fitting_prefix(m, run.format, rest, limits.max_width - x);
      std::size_t space = rest.substr(0, fit).rfind(' ');
      // The space stays at the end of the row: if "hello wo" fits of "hello world", the space is
      // at 5, take is 6 and "world" moves on. A space at the very start is no use as a break.
      std::size_t take = space != std::string_view::npos && space > 0 ? space + 1 : fit;
      // At the start of a row, taking nothing would loop forever. Further along the row a take of
      // 0 is fine, as the text gets the full width of the next row.
      if (take == 0 && x == 0) take = seq_len(static_cast<unsigned char>(rest[0]));  // never an empty row
      if (take > 0) place(std::string(rest.substr(0, take)), run.format);
      rest.remove_prefix(take);
      new_row();
    }
  }
done:
  out.height = y + row_h;
  out.rows = out.runs.empty() ? 0 : row + 1;
  return out;
}

void paint_text_layout(ImDrawList* list, const FontSet& fonts, float x0, float y0, const TextLayout& layout,
                       float alpha) {
  for (const auto& r : layout.runs) {
    const FontId id = fonts.font(r.format.family, r.format.size);
    ImFont* font = fonts.imfont(id);
    const float x = x0 + r.x, y = y0 + r.y;
    auto col = [&](Color c) { return (alpha >= 1.0f ? c : c.multiplied(alpha)).to_imu32(); };
    if (r.format.background)
      list->AddRectFilled(ImVec2(x, y), ImVec2(x + r.width, y + r.height), col(*r.format.background), 2.0f);
    fonts.note_drawn_text(r.text);
    if (font != nullptr)
      list->AddText(font, r.format.size, ImVec2(x, y), col(r.format.color), r.text.data(), r.text.data() + r.text.size());
    // One pixel per 14 of font size, rounded, and at least 1: size 14 gives 1 and size 28 gives 2.
    const float line = std::max(1.0f, std::round(r.format.size / 14.0f));
    if (r.format.underline)
      list->AddLine(ImVec2(x, y + r.height - line), ImVec2(x + r.width, y + r.height - line), col(r.format.color), line);
    if (r.format.strikethrough)
      list->AddLine(ImVec2(x, y + r.height * 0.55f), ImVec2(x + r.width, y + r.height * 0.55f), col(r.format.color),
                    line);
  }
}

Elided elide(const TextMeasure& m, const TextFormat& f, std::string_view text, float width) {
  std::string clean = drop_isolation_marks(text);
  if (m.width(f, clean) <= width) return Elided{std::move(clean), false};
  const float ell = m.width(f, ellipsis);
  // When width is less than the ellipsis needs, the clamp leaves no room for text and the ellipsis
  // is returned alone.
  std::size_t n = fitting_prefix(m, f, clean, std::max(0.0f, width - ell));
  return Elided{clean.substr(0, n) + std::string(ellipsis), true};
}

Elided elide_at_font_size(const FontSet& fonts, std::string_view text, float width) {
  TextFormat format;
  format.size = ImGui::GetFontSize();
  return elide(FontMeasure(fonts), format, text, width);
}

}  // namespace qv::ui
