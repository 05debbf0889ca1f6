#pragma once
// The compacting row: one row of widgets (the toolbar, the status bar, the
// selection bar) that gives each item with two forms (compact and full)
// its full form only while there is room, with a flexible space taking
// what is left. When even the compact forms do not fit, the row gives up
// whole items, lowest priority first, until the rest fits: a row never
// draws items over one another.
//
// Items are measured without drawing: each brings a pure measure beside its
// draw step, computed from text sizes and style paddings. So the measuring
// takes no input, registers no widget ids and leaves keyboard focus alone;
// the draw step runs once, in the visible pass. An item's measure must give
// exactly the size its draw step then takes in the same frame.
//
// Interface thread only; inside a frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::ui {

class UiContext;

enum class CompactKind : uint32_t { Fixed = 0, Compactable = 1, Space = 2 };

// One measured item.
struct CompactItem {
  CompactKind kind = CompactKind::Fixed;
  float base_width = 0;  // fixed: its width; compactable: its compact width
  float full_width = 0;  // compactable: its full width
  int priority = 0;      // items of lower priority are given up first
};

struct CompactLayout {
  std::vector<bool> expanded;  // one per compactable item, in item order: true draws the full form
  float leftover = 0;          // width of the flexible space; 0 without one
  std::vector<bool> shown;     // one per item: false when given up
  friend bool operator==(const CompactLayout&, const CompactLayout&) = default;
};

// Which items are drawn, and which compactable ones in their full form.
// First, while the compact forms and the gaps are wider than `available`,
// items are given up: the lowest priority first, among equal priorities
// the last in the row first (spaces and zero-width fixed items, which take
// no room, are never given up; trailing spaces count as zero-width items
// here). Then the available width less
// the widths (compact ones) and the gaps of the items left is handed to
// the compactable items from left to right, each expanding when its extra
// width still fits (a later, smaller one may expand after an earlier one
// did not). Spaces and fixed items of width 0 bring no gap, nor does the
// last item once trailing zero-width fixed items are left out. A NaN extra
// never fits; a NaN width gives up nothing and leaves no room.
CompactLayout compacting_row_measure(std::span<const CompactItem> items, float available, float spacing);

struct ItemSize {
  float width = 0, height = 0;
};

// A row item. `measure` and `draw` take the form (false: compact); a fixed
// item is always asked with false, a space has neither.
struct RowItem {
  CompactKind kind = CompactKind::Fixed;
  std::function<ItemSize(UiContext&, bool expanded)> measure;
  std::function<void(UiContext&, bool expanded)> draw;
  int priority = 0;  // see CompactItem
};

// Measures the items, decides the forms (and the items given up) over
// `available` points with the current horizontal item spacing, and draws
// them in one row from the layout cursor, each centred vertically in the
// row (at least `row_height` tall), the space as empty width rounded to
// 1/32 point. Answers the layout it used. The draw steps of the items not
// given up are called once each, in item order, inside their own group and
// id scope (the item's index).
CompactLayout compacting_row(UiContext& ui, std::span<const RowItem> items, float available, float row_height = 0);
// The same over the available width of the current layout area.
CompactLayout compacting_row(UiContext& ui, std::span<const RowItem> items);

// What the status bar hands to its row.
struct StatusBarLine {
  uint64_t plain = 1;  // 1: an ordinary message; anything else: an error line
  std::string status_text;
  std::optional<std::string> size_text;
  std::optional<std::string> free_space_text;
};

// The status bar's items: the status text (in the theme's alert colour for
// an error line), the space, then the size ("Size: " in its full form) and
// the free space (message status-free-space in its full form) when present.
std::vector<RowItem> status_bar_items(const StatusBarLine& line);

}  // namespace qv::ui
