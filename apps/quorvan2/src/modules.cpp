/*
 * Builds the list of UI modules that main passes to launch_app, each one newly created and owned
 * by the returned vector. The order of the pushes is the registration order, so moving a line
 * changes behaviour and not just layout.
 */
#include "quorvan2/modules.hpp"

#include "fsviews/archive_module.hpp"
#include "fsviews/content_module.hpp"
#include "fsviews/developer_module.hpp"
#include "fsviews/duplicates_module.hpp"
#include "fsviews/grouping_panel_module.hpp"
#include "fsviews/integrity_module.hpp"
#include "fsviews/ring_chart_module.hpp"
#include "fsviews/selection_panel_module.hpp"
#include "fsviews/sidebar_module.hpp"
#include "fsviews/snapshots_module.hpp"
#include "fsviews/tasks_panel_module.hpp"
#include "fsviews/toolbar_module.hpp"
#include "fsviews/tree_view_module.hpp"
#include "fsviews/treemap_module.hpp"
#include "quorvan2/shell_module.hpp"

namespace qv {

std::vector<std::unique_ptr<AppModule>> ui_modules() {
  std::vector<std::unique_ptr<AppModule>> m;
  // dispatch_shortcuts runs the first enabled match in registration order, so being first lets the
  // shell's commands win a shortcut that a later module's command also uses.
  m.push_back(std::make_unique<ShellModule>());
  m.push_back(std::make_unique<ToolbarModule>());
  m.push_back(std::make_unique<TreeViewModule>());
  m.push_back(std::make_unique<TreemapModule>());
  m.push_back(std::make_unique<RingChartModule>());
  m.push_back(std::make_unique<DuplicatesModule>());
  m.push_back(std::make_unique<ContentModule>());
  m.push_back(std::make_unique<IntegrityModule>());
  m.push_back(std::make_unique<SnapshotsModule>());
  m.push_back(std::make_unique<SidebarModule>());
  m.push_back(std::make_unique<GroupingPanelModule>());
  m.push_back(std::make_unique<SelectionPanelModule>());
  m.push_back(std::make_unique<TasksPanelModule>());
  m.push_back(std::make_unique<ArchiveModule>());
  m.push_back(std::make_unique<DeveloperModule>());
  return m;
}

}  // namespace qv
