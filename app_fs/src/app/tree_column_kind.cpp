#include "app_fs/app/tree_column_kind.hpp"

#include <algorithm>

namespace qv {

uint8_t column_display_rank(uint8_t code) {
  // Indexed by code: Name, Percent, Size, Folders, Files, Modified,
  // Duplicates, ScanTime, CompressedSize, CompressionRatio, Folder,
  // Classification.
  static constexpr std::array<uint8_t, 12> rank = {0, 3, 4, 6, 7, 5, 8, 9, 10, 11, 1, 2};
  return code < rank.size() ? rank[code] : 12;
}

void normalize_column_kinds(ColumnVisibility& lists, uint8_t which) {
  ColumnCodes* list = which == 0 ? &lists.size : which == 1 ? &lists.files : &lists.advanced;
  if (std::find(list->begin(), list->end(), uint8_t{0}) == list->end()) list->insert(list->begin(), 0);
  std::stable_sort(list->begin(), list->end(),
                   [](uint8_t a, uint8_t b) { return column_display_rank(a) < column_display_rank(b); });
  list->erase(std::unique(list->begin(), list->end()), list->end());
}

}  // namespace qv
