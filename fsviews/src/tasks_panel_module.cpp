/*
 * Plugs the task sidebar, its toggle command, the task log window and the toolbar's task indicator
 * into the application through AppBuilder.
 */
#include "fsviews/tasks_panel_module.hpp"

#include "fsviews/tasks_panel.hpp"

namespace qv {

void TasksPanelModule::register_module(AppBuilder& builder) {
  builder.add_window(tasks_window_pass);
  builder.add_named_window("task_log", [](RenderContext& app, ui::UiContext& ui, const ui::CommandRegistry&) {
    draw_task_log_window(app, ui);
  });
  builder.add_command(toggle_tasks_command());
  // `second` is the list of trailing items, which the toolbar places after its spacer, at the
  // right end.
  builder.toolbar_extensions().second.push_back({task_indicator_size, draw_task_indicator});
  SidePanelEntry panel;
  panel.id = "tasks_sidebar";
  panel.is_open = tasks_sidebar_is_open;
  panel.set_open = tasks_sidebar_set_open;
  panel.is_available = [](const RenderContext&) { return true; };
  panel.show = draw_tasks_sidebar;
  panel.default_size = 340.0f;
  panel.min_size = 260.0f;
  panel.side = PanelSide::Right;
  builder.add_side_panel(std::move(panel));
}

}  // namespace qv
