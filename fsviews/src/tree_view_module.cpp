/*
 * Registers one show function for both the tree and the list mode, adds a frame hook that retries
 * a deferred view transition, and installs the view frame builder.
 */
#include "fsviews/tree_view_module.hpp"

#include "app_fs/app/transitions.hpp"
#include "fsviews/tree_view.hpp"
#include "fsviews/view_modes.hpp"

namespace qv {

void show_tree_or_list(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  RenderContext& app = host.as_any();
  // Neither mode draws a chart, so the stored chart summary is dropped.
  app.chart_summary_path.reset();
  app.chart_summary_size.reset();
  show_tree_view(host, ui, frame);
}

void TreeViewModule::register_module(AppBuilder& builder) {
  builder.add_frame_hook(
      [](RenderContext& app, ui::UiContext&, const ui::CommandRegistry&) { retry_deferred_view_transition(app); });
  register_view_mode(builder, ViewMode::Tree, show_tree_or_list);
  register_view_mode(builder, ViewMode::List, show_tree_or_list);
  install_view_frame_builder(builder.resources);
}

}  // namespace qv
