/*
 * Holds the fixed facts about the tree's columns and derives the table layout from them. Each mode
 * has its own list of visible kinds, stored as bytes, and its own list of widths; the accessors
 * choose between them. The layout function turns a visible list into columns in one fixed display
 * order, and the last two functions compute the leftover width and the row height from these
 * columns.
 */
#include "app_fs/view_model/tree_columns.hpp"

#include <algorithm>
#include <array>

namespace qv {
namespace {

// The order on screen. It differs from the order of the enum values, which index kTitles.
constexpr std::array<TreeColumnKind, kColumnKindCount> kDisplayOrder = {
    TreeColumnKind::Name,       TreeColumnKind::Folder,         TreeColumnKind::Classification,
    TreeColumnKind::Percent,    TreeColumnKind::Size,           TreeColumnKind::Modified,
    TreeColumnKind::Folders,    TreeColumnKind::Files,          TreeColumnKind::Duplicates,
    TreeColumnKind::ScanTime,   TreeColumnKind::CompressedSize, TreeColumnKind::CompressionRatio,
};

// Indexed by the kind's byte value, so the entries must follow the enum and not kDisplayOrder.
constexpr std::array<std::string_view, kColumnKindCount> kTitles = {
    "tree-col-name",      "tree-col-percent",   "tree-col-size",
    "tree-col-folders",   "tree-col-files",     "tree-col-modified",
    "tree-col-duplicates", "tree-col-scan-time", "tree-col-compressed-size",
    "tree-col-compression-ratio", "tree-col-folder", "classification-column",
};

TreeColumnLayout layout_of(TreeColumnKind kind) {
  TreeColumnLayout column;
  column.kind = kind;
  switch (kind) {
    case TreeColumnKind::Name: column.margin.left = 8; break;
    case TreeColumnKind::Percent: column.width = 85; break;
    case TreeColumnKind::Size:
    case TreeColumnKind::Folders:
    case TreeColumnKind::Files:
    case TreeColumnKind::Duplicates:
    case TreeColumnKind::ScanTime:
      column.width = 85;
      column.right_aligned = true;
      break;
    case TreeColumnKind::Modified:
      column.width = 100;
      column.right_aligned = true;
      break;
    case TreeColumnKind::CompressedSize:
      column.width = 90;
      column.right_aligned = true;
      break;
    case TreeColumnKind::CompressionRatio:
      column.width = 60;
      column.right_aligned = true;
      break;
    case TreeColumnKind::Folder: break;
    case TreeColumnKind::Classification: column.width = 180; break;
  }
  return column;
}

}  // namespace

// Any mode other than 0 and 1 selects the third list; the width lists below follow the same rule,
// so both stay in step.
ColumnCodes& column_list(ColumnVisibility& lists, uint8_t mode) {
  return mode == 0 ? lists.size : mode == 1 ? lists.files : lists.advanced;
}
const ColumnCodes& column_list(const ColumnVisibility& lists, uint8_t mode) {
  return mode == 0 ? lists.size : mode == 1 ? lists.files : lists.advanced;
}
ColumnWidthList& width_list(ColumnWidths& widths, uint8_t mode) {
  return mode == 0 ? widths.size : mode == 1 ? widths.files : widths.search;
}
const ColumnWidthList& width_list(const ColumnWidths& widths, uint8_t mode) {
  return mode == 0 ? widths.size : mode == 1 ? widths.files : widths.search;
}

std::span<const TreeColumnKind> kinds_in_display_order() { return kDisplayOrder; }

ColumnCodes default_column_kinds(uint8_t mode) {
  using K = TreeColumnKind;
  switch (mode) {
    case 0: return {kind_byte(K::Name), kind_byte(K::Percent), kind_byte(K::Size)};
    case 1: return {kind_byte(K::Name), kind_byte(K::Percent), kind_byte(K::Files)};
    default:
      return {kind_byte(K::Name), kind_byte(K::Size), kind_byte(K::Modified), kind_byte(K::Folders),
              kind_byte(K::Files)};
  }
}

// Takes a raw byte, which may be outside the enum, hence the range check before the table is read.
std::string_view column_title_id(uint8_t kind) {
  return kind < kColumnKindCount ? kTitles[kind] : std::string_view("tree-col-unknown");
}

// The given kinds act as a set: their order and repeats have no effect. Name is there whether
// listed or not, and Folder depends on show_folder alone, even when it is listed.
std::vector<TreeColumnLayout> tree_column_layouts(std::span<const uint8_t> kinds, bool show_folder) {
  auto listed = [&](TreeColumnKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind_byte(kind)) != kinds.end();
  };
  std::vector<TreeColumnLayout> out;
  for (TreeColumnKind kind : kDisplayOrder) {
    if (kind == TreeColumnKind::Folder) {
      if (!show_folder) continue;
    } else if (kind != TreeColumnKind::Name && !listed(kind)) {
      continue;
    }
    TreeColumnLayout column = layout_of(kind);
    // Beside the folder column the name gets a fixed width, so it no longer counts as zero in
    // flexible_column_width.
    if (kind == TreeColumnKind::Name && show_folder) column.width = 300;
    out.push_back(column);
  }
  // The list is never empty here, because Name is always added.
  out.back().margin.right = 8;
  return out;
}

// Columns without a width count as zero and share what is left. With 600 available, widths of 85
// and 85, one flexible column and a spacing of 8, the result is 600 - 170 - 16 = 414. Never
// negative.
float flexible_column_width(float available, std::span<const TreeColumnLayout> columns, float spacing) {
  float fixed = 0;
  for (const TreeColumnLayout& c : columns) fixed += c.width.value_or(0);
  float gaps = columns.empty() ? 0 : spacing * static_cast<float>(columns.size() - 1);
  return std::max(0.0f, available - fixed - gaps);
}

float table_row_height(float interaction_height, std::span<const TreeColumnLayout> columns) {
  int margins = 0;
  // The tallest margins of any one column set the height; they are not summed across columns.
  for (const TreeColumnLayout& c : columns) margins = std::max(margins, c.margin.top + c.margin.bottom);
  return interaction_height + static_cast<float>(margins);
}

}  // namespace qv
