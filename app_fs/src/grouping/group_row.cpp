#include "app_fs/grouping/group_row.hpp"

#include <algorithm>

namespace qv {

void sort_group_rows(std::vector<GroupRow>& rows) {
  // std::string compares as unsigned bytes (char_traits<char>::lt), the
  // shorter of two texts with a common prefix first.
  std::stable_sort(rows.begin(), rows.end(), [](const GroupRow& a, const GroupRow& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.name < b.name;
  });
}

std::vector<GroupRow> group_rows_of(const std::map<std::string, uint64_t>& totals) {
  std::vector<GroupRow> rows;
  rows.reserve(totals.size());
  for (const auto& [name, size] : totals) rows.push_back({name, size});
  sort_group_rows(rows);
  return rows;
}

}  // namespace qv
