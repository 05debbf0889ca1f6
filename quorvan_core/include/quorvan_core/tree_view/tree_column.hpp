#pragma once
// TreeColumn: a built column of the tree, list and duplicates tables: its
// translated title, width, cell margin, alignment, cell painter and kind,
// made every frame by the view from the visible kinds of its column mode.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app_fs/view_model/tree_columns.hpp"
#include "quorvan_core/tree_view/tree_cells.hpp"
#include "uiutils/widgets/tree_table.hpp"

namespace qv::ui {

struct TreeColumn {
  std::string title;
  std::optional<float> width;  // none: the flexible column
  CellMargin margin;
  bool right_aligned = false;
  CellPainter cell = nullptr;
  TreeColumnKind kind = TreeColumnKind::Name;
};

// The columns of `kinds` in display order (see tree_column_layouts), with
// their titles looked up in the current language and their painters.
std::vector<TreeColumn> build_tree_columns(std::span<const uint8_t> kinds, bool show_folder);

// The columns as the tree table takes them.
std::vector<TableColumn> table_columns(std::span<const TreeColumn> columns);

}  // namespace qv::ui
