#pragma once
// The per-row rules of the tree table that need no toolkit: which request
// a click makes, how a row is highlighted, which rows are in view and
// whether a row must scroll into view.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "app_fs/selection/selection_marks.hpp"
#include "app_fs/selection/selection_request.hpp"
#include "app_fs/tree_table/table_keys.hpp"

namespace qv {

// The request of a click on a row (or of its checkbox changing).
inline SelectionRequestKind click_request_kind(bool checkbox_changed, const KeyModifiers& held, bool additive) {
  if (checkbox_changed) return SelectionRequestKind::Toggle;
  if (held.shift)
    return held.command || additive ? SelectionRequestKind::AdditiveRange : SelectionRequestKind::Range;
  if (held.command) return SelectionRequestKind::Toggle;
  return additive ? SelectionRequestKind::Focus : SelectionRequestKind::Single;
}

// How a row is highlighted. The fill is the theme's selection background;
// the full outline the theme's selection stroke; the half outline a stroke
// of width 1 in the selection stroke colour with every channel halved.
struct RowHighlight {
  enum class Outline : uint8_t { none, full, half };
  bool fill = false;
  Outline outline = Outline::none;

  bool paints() const { return fill || outline != Outline::none; }
  bool operator==(const RowHighlight&) const = default;
};

// `check` is the row's check state (255: no checkbox), `selected` the
// selected provider's answer.
inline RowHighlight row_highlight(bool focused_row, bool table_has_focus, uint8_t check, uint8_t selected) {
  int focus_kind = !focused_row ? 2 : table_has_focus ? 0 : 1;
  int sel = check == kNoCheckbox ? 2 : selected;
  RowHighlight out;
  if (focus_kind == 2 && sel != 1) return out;
  out.fill = sel == 1 || (sel == 2 && focused_row);
  if (focus_kind == 0)
    out.outline = RowHighlight::Outline::full;
  else if (focus_kind == 1 && sel != 2)
    out.outline = RowHighlight::Outline::half;
  return out;
}

// One channel of the half outline colour: value × 0.5 + 0.5, truncated.
inline uint8_t halved_channel(uint8_t value) { return static_cast<uint8_t>(value * 0.5 + 0.5); }

// The rows that intersect the visible part [top, bottom) of a row list of
// `count` rows with the given pitch: [first, last).
struct RowSpan {
  size_t first = 0;
  size_t last = 0;
  bool operator==(const RowSpan&) const = default;
};
inline RowSpan visible_rows(double top, double bottom, double pitch, size_t count) {
  if (count == 0 || pitch <= 0) return {};
  auto clamp = [&](double v) { return v <= 0 ? size_t{0} : std::min(count, static_cast<size_t>(v)); };
  size_t first = clamp(std::floor(top / pitch));
  size_t last = clamp(std::ceil(bottom / pitch) + 1);
  return {std::min(first, last), last};
}

// Whether a row spanning [row_top, row_bottom) must scroll to be seen in
// the clip span [clip_top, clip_bottom): only when not wholly inside it.
inline bool row_needs_scroll(double row_top, double row_bottom, double clip_top, double clip_bottom) {
  return row_top < clip_top || row_bottom > clip_bottom;
}

// The scroll offset that shows row `index` (height `row_height`, rows
// `pitch` apart) in a visible height `visible` scrolled to `scroll`: at the
// top (kScrollTop), centred or at the bottom; none when the row is wholly
// visible already or no alignment is asked for.
inline std::optional<double> row_scroll_offset(size_t index, double pitch, double row_height, double scroll,
                                               double visible, uint8_t alignment) {
  double top = static_cast<double>(index) * pitch;
  if (alignment == kScrollNone || !row_needs_scroll(top, top + row_height, scroll, scroll + visible))
    return std::nullopt;
  double offset = alignment == kScrollTop      ? top
                  : alignment == kScrollBottom ? top + row_height - visible
                                               : top + row_height / 2 - visible / 2;
  return std::max(0.0, offset);
}

}  // namespace qv
