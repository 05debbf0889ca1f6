#pragma once
// The columns of the tree, list and duplicates tables: the order the kinds
// are shown in and what each kind's column looks like (width, cell margin,
// alignment, title), built from the visible kinds of a column mode. The
// kinds and their normalised lists are in tree_column_kind.hpp. Pure
// functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app_fs/app/tree_column_kind.hpp"
#include "app_fs/render_ctx/view_settings.hpp"

namespace qv {

inline constexpr uint8_t kColumnKindCount = 12;
inline constexpr uint8_t kind_byte(TreeColumnKind kind) { return static_cast<uint8_t>(kind); }

// The list of a column mode: Size the first, Files the second, any other
// value the Search list.
ColumnCodes& column_list(ColumnVisibility& lists, uint8_t mode);
const ColumnCodes& column_list(const ColumnVisibility& lists, uint8_t mode);
ColumnWidthList& width_list(ColumnWidths& widths, uint8_t mode);
const ColumnWidthList& width_list(const ColumnWidths& widths, uint8_t mode);

// The kinds in display order: Name, Folder, Classification, Percent, Size,
// Modified, Folders, Files, Duplicates, ScanTime, CompressedSize,
// CompressionRatio.
std::span<const TreeColumnKind> kinds_in_display_order();

// The default visible kinds of a column mode (also the columns menu's reset).
ColumnCodes default_column_kinds(uint8_t mode);

// The message id of a kind's title ("tree-col-unknown" above 11).
std::string_view column_title_id(uint8_t kind);

// Inner margin of a column's cells, in points.
struct CellMargin {
  int8_t left = 2;
  int8_t right = 2;
  int8_t top = 2;
  int8_t bottom = 2;
  bool operator==(const CellMargin&) const = default;
};

// A built column without its title text and cell painter.
struct TreeColumnLayout {
  TreeColumnKind kind = TreeColumnKind::Name;
  std::optional<float> width;  // none: the flexible column
  CellMargin margin;
  bool right_aligned = false;
  bool operator==(const TreeColumnLayout&) const = default;
};

// The columns of `kinds` in display order: Name always (first), each kind
// once, Folder only (and then always) when `show_folder`, where Name gets
// the width 300 and Folder is the flexible column. The last column's right
// margin is 8.
std::vector<TreeColumnLayout> tree_column_layouts(std::span<const uint8_t> kinds, bool show_folder);

// Replaces the width of every column that has one by the stored width of
// its kind, where one is stored. The flexible column stays flexible. Any
// list of column records with an optional `width` and a TreeColumnKind `kind`.
template <class Columns>
void apply_stored_widths(Columns& columns, std::span<const std::pair<uint8_t, float>> stored) {
  for (auto& column : columns) {
    if (!column.width) continue;
    for (const auto& [kind, width] : stored)
      if (kind == kind_byte(column.kind)) {
        column.width = width;
        break;
      }
  }
}

// The width of the flexible column: what the fixed widths and the spacing
// between the columns leave of `available`, never below 0.
float flexible_column_width(float available, std::span<const TreeColumnLayout> columns, float spacing);

// The row (and header) height: the interaction height plus the largest
// top + bottom margin of the columns.
float table_row_height(float interaction_height, std::span<const TreeColumnLayout> columns);

}  // namespace qv
