#pragma once
// GroupRow: one group of the grouping panel's lists (a class id or an
// extension) with its total size, and the order both lists share: the
// larger total first, equal totals by the group's text in byte order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv {

struct GroupRow {
  std::string name;  // a class id ("unknown" for unmatched entries), or an extension without its dot
  uint64_t size = 0;
  bool operator==(const GroupRow&) const = default;
};

// Sorts by the group order (stable; the texts of one list are distinct).
void sort_group_rows(std::vector<GroupRow>& rows);

// Group totals summed across sources, in the group order.
std::vector<GroupRow> group_rows_of(const std::map<std::string, uint64_t>& totals);

}  // namespace qv
