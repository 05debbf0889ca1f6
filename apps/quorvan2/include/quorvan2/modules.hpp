#pragma once
// The application's UI modules in their fixed registration order: shell,
// toolbar, tree_view, treemap, ring_chart, duplicates, content, integrity,
// snapshots, snapshot_sidebar, grouping_panel, selection_panel,
// tasks_panel, archive, developer.

#include <memory>
#include <vector>

#include "app/builder.hpp"

namespace qv {

std::vector<std::unique_ptr<AppModule>> ui_modules();

}  // namespace qv
