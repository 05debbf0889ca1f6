/*
 * Rules behind clicks, drags and menu choices in the tree header: which column sorts, how a drag
 * changes a width, and which columns are shown. The functions change the state passed to them and
 * mostly report whether anything changed. A menu event edits the mode's list, normalizes it and
 * then repairs the sort column, in that order.
 */
#include "app_fs/view_model/tree_header_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

bool sort_by_column(TreeColumnKind& sort_column, bool& sort_descending, TreeColumnKind kind) {
  if (kind == TreeColumnKind::Classification) return false;
  if (kind == sort_column) {
    sort_descending = !sort_descending;
  } else {
    // A newly chosen column starts descending; only a repeated click reverses it.
    sort_column = kind;
    sort_descending = true;
  }
  return true;
}

// Boundary b lies between columns b and b + 1. Left of the flexible column a drag resizes the
// column before the boundary, otherwise the one after it by its left edge. With flexible 1,
// boundary 0 gives column 0 and boundary 1 gives column 2.
ResizeTarget resize_target(size_t boundary, std::optional<size_t> flexible) {
  if (!flexible || boundary < *flexible) return {boundary, false};
  return {boundary + 1, true};
}

float resized_column_width(float start, float drag, bool left_edge, float available) {
  // At a left edge a leftward drag widens: 100 with a drag of -20 becomes 120.
  float width = left_edge ? start - drag : start + drag;
  // The minimum of 60 is applied last and wins when less room is available.
  return std::max(60.0f, std::min(width, available));
}

bool store_column_width(ColumnWidthList& widths, uint8_t kind, float width) {
  for (auto& [k, w] : widths) {
    if (k != kind) continue;
    if (std::fabs(w - width) < std::numeric_limits<float>::epsilon()) return false;
    w = width;
    return true;
  }
  widths.emplace_back(kind, width);
  return true;
}

bool keep_sort_column_valid(TreeColumnKind& sort_column, std::span<const uint8_t> list, ColumnMode column_set,
                            ViewMode view_mode) {
  auto listed = [&](uint8_t kind) { return std::find(list.begin(), list.end(), kind) != list.end(); };
  if (listed(kind_byte(sort_column))) return false;
  // Folder never comes from the list, so being absent from it does not make it invalid in these
  // views.
  if (sort_column == TreeColumnKind::Folder && view_mode != ViewMode::DuplicateFinder &&
      (column_set == ColumnMode::Search || view_mode == ViewMode::List))
    return false;
  uint8_t preferred = kind_byte(column_set == ColumnMode::Files ? TreeColumnKind::Files : TreeColumnKind::Size);
  // Falls back to the mode's main column, then to the last listed one, then to Name for an empty
  // list.
  uint8_t next = listed(preferred) ? preferred : list.empty() ? kind_byte(TreeColumnKind::Name) : list.back();
  if (next == kind_byte(sort_column)) return false;
  sort_column = static_cast<TreeColumnKind>(next);
  return true;
}

std::vector<TreeColumnKind> columns_menu_kinds() {
  std::vector<TreeColumnKind> out;
  for (TreeColumnKind kind : kinds_in_display_order())
    if (kind != TreeColumnKind::Folder) out.push_back(kind);
  return out;
}

ColumnsMenuOutcome apply_columns_menu_event(ColumnVisibility& lists, ColumnMode mode, ViewMode view_mode,
                                            TreeColumnKind& sort_column, const ColumnsMenuEvent& event) {
  uint8_t m = static_cast<uint8_t>(mode);
  // A reference into lists, so the check of the sort column below sees the normalized list.
  ColumnCodes& list = column_list(lists, m);
  bool holds = std::find(list.begin(), list.end(), event.kind) != list.end();
  switch (event.action) {
    case ColumnsMenuEvent::Reset: list = default_column_kinds(m); break;
    case ColumnsMenuEvent::Show:
      if (event.kind == kind_byte(TreeColumnKind::Name) || holds) return {};
      list.push_back(event.kind);
      break;
    case ColumnsMenuEvent::Hide:
      if (event.kind == kind_byte(TreeColumnKind::Name) || !holds) return {};
      std::erase(list, event.kind);
      break;
    default: return {};
  }
  normalize_column_kinds(lists, m);
  ColumnsMenuOutcome outcome;
  outcome.applied = true;
  outcome.sort_changed = keep_sort_column_valid(sort_column, list, mode, view_mode);
  return outcome;
}

}  // namespace qv
