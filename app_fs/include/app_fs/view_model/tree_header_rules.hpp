#pragma once
// The rules of the tree header: sorting by a title click, resizing a
// column by dragging a boundary, and the columns menu's events, over the
// column settings the RenderContext keeps per column mode. Pure; the
// header widget draws and calls them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app_fs/view_model/tree_columns.hpp"

namespace qv {

// A click on the title of `kind`: the sort column flips its direction, any
// other column becomes the sort column, descending; Classification never
// sorts. True when the sort changed.
bool sort_by_column(TreeColumnKind& sort_column, bool& sort_descending, TreeColumnKind kind);

// The column a drag of the boundary after column `boundary` resizes: the
// column on the left when the boundary lies left of the flexible column
// (or there is none), else the one on the right, by its left edge, so
// that the flexible column takes up the change.
struct ResizeTarget {
  size_t column = 0;
  bool left_edge = false;
  bool operator==(const ResizeTarget&) const = default;
};
ResizeTarget resize_target(size_t boundary, std::optional<size_t> flexible);

// The new width: start plus the drag distance (minus it for a left edge),
// clamped to 60 .. available; 60 when available is below 60.
float resized_column_width(float start, float drag, bool left_edge, float available);

// Stores the width of `kind`: appended when absent, replaced when it
// differs by 2^-23 or more. True when the list changed.
bool store_column_width(ColumnWidthList& widths, uint8_t kind, float width);

// Keeps the sort column valid for the visible kinds `list` of column set
// `column_set` in `view_mode`: it stays when listed, and Folder stays where
// the Folder column is built without being listed (not in the duplicate
// finder; in the Search set or the List view). Otherwise Files in the Files
// set, else Size, when listed; else the last listed kind; else Name. True
// when it changed.
bool keep_sort_column_valid(TreeColumnKind& sort_column, std::span<const uint8_t> list, ColumnMode column_set,
                            ViewMode view_mode);

// What the columns menu reports.
struct ColumnsMenuEvent {
  enum Action : uint8_t { Hide = 0, Show = 1, Reset = 2 };
  uint8_t action = Hide;
  uint8_t kind = 0;  // meaningless for Reset
  bool operator==(const ColumnsMenuEvent&) const = default;
};

// The kinds the columns menu offers, in display order, Folder left out.
std::vector<TreeColumnKind> columns_menu_kinds();

struct ColumnsMenuOutcome {
  bool applied = false;       // the list changed (normalised, repaint)
  bool sort_changed = false;  // the node list cache must be cleared
};
// Applies one event to the list of column mode `mode`: reset restores the
// defaults, show appends a missing kind, hide removes every occurrence;
// events for Name, a show of a listed kind and a hide of an absent kind
// are ignored. After a change the list is normalised and the sort column
// kept valid.
ColumnsMenuOutcome apply_columns_menu_event(ColumnVisibility& lists, ColumnMode mode, ViewMode view_mode,
                                            TreeColumnKind& sort_column, const ColumnsMenuEvent& event);

}  // namespace qv
