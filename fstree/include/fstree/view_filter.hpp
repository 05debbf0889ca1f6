#pragma once
// ViewFilter: what a view shows of a snapshot. The view models own and fill
// it; the tree's grouping reads it to decide membership of single nodes.

#include "fstree/group_filter.hpp"

namespace qv {

struct ViewFilter {
  GroupFilter group_filter;
  bool include_files = true;
  bool include_folders = true;
  bool show_hidden = false;
  bool show_collapsed_contents = false;
  bool show_removed = false;
  bool errors_only = false;

  bool operator==(const ViewFilter&) const = default;
};

}  // namespace qv
