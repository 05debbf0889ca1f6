/*
 * Turns a list of column kind codes into the columns the tree draws. build_tree_columns takes
 * order and layout from tree_column_layouts and adds a translated title and the painter for each
 * kind. table_columns then reduces those columns to what the table needs, in the same order.
 */
#include "quorvan_core/tree_view/tree_column.hpp"

#include "l10n/messages.hpp"
#include "quorvan_core/tree_view/name_cell.hpp"

namespace qv::ui {
namespace {

// There is no default case, so compilers can warn when a new kind has no painter. A value outside
// the listed kinds gives nullptr.
CellPainter painter_of(TreeColumnKind kind) {
  switch (kind) {
    case TreeColumnKind::Name: return paint_name_cell;
    case TreeColumnKind::Percent: return paint_percent_cell;
    case TreeColumnKind::Size: return paint_size_cell;
    case TreeColumnKind::Folders: return paint_folders_cell;
    case TreeColumnKind::Files: return paint_files_cell;
    case TreeColumnKind::Modified: return paint_modified_cell;
    case TreeColumnKind::Duplicates: return paint_duplicates_cell;
    case TreeColumnKind::ScanTime: return paint_scan_time_cell;
    case TreeColumnKind::CompressedSize: return paint_compressed_size_cell;
    case TreeColumnKind::CompressionRatio: return paint_ratio_cell;
    case TreeColumnKind::Folder: return paint_folder_cell;
    case TreeColumnKind::Classification: return paint_classification_cell;
  }
  return nullptr;
}

}  // namespace

std::vector<TreeColumn> build_tree_columns(std::span<const uint8_t> kinds, bool show_folder) {
  std::vector<TreeColumn> out;
  for (const TreeColumnLayout& column : tree_column_layouts(kinds, show_folder)) {
    // The title is translated at this point, so columns built earlier keep their old titles after
    // a language change.
    out.push_back(TreeColumn{l10n::tr(column_title_id(kind_byte(column.kind))), column.width, column.margin,
                             column.right_aligned, painter_of(column.kind), column.kind});
  }
  return out;
}

std::vector<TableColumn> table_columns(std::span<const TreeColumn> columns) {
  std::vector<TableColumn> out;
  out.reserve(columns.size());
  // Order is kept, so an index into the result also finds the painter in the source columns.
  for (const TreeColumn& c : columns)
    out.push_back(TableColumn{c.title, c.width, c.margin, c.right_aligned, kind_byte(c.kind)});
  return out;
}

}  // namespace qv::ui
