#include "fssnap/analysis/duplicate_group.hpp"

namespace qv {

DuplicateGroups sum_duplicate_groups(std::vector<DuplicateGroup> groups, std::vector<size_t> display_order) {
  DuplicateGroups out;
  for (const DuplicateGroup& g : groups) out.total_wasted += g.wasted;
  out.groups = std::make_shared<const std::vector<DuplicateGroup>>(std::move(groups));
  out.display_order = std::make_shared<const std::vector<size_t>>(std::move(display_order));
  return out;
}

}  // namespace qv
