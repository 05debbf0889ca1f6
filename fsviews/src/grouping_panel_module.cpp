/*
 * Registers the grouping panel with the app: a window callback that runs a hook, the two toggle
 * commands, and the right-hand side panel drawn by draw_grouping_panel.
 */
#include "fsviews/grouping_panel_module.hpp"

#include <memory>

#include "app_fs/grouping/grouping_state.hpp"
#include "fsviews/grouping_panel.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {

void GroupingPanelModule::register_module(AppBuilder& builder) {
  auto hook = std::make_shared<GroupingPanelHook>();
  // The lambda owns a share of the hook, so the hook's state lasts between calls.
  builder.add_window([hook](RenderContext& app, ui::UiContext& ui) {
    if (hook->run(app)) ui.request_repaint_after(std::chrono::milliseconds(16));
  });
  builder.add_command(toggle_extensions_panel_command());
  builder.add_command(toggle_categories_command());
  SidePanelEntry panel;
  panel.id = "grouping_panel";
  panel.is_open = [](const RenderContext& app) { return app.show_grouping_panel; };
  panel.set_open = [](RenderContext& app, bool open) {
    app.show_grouping_panel = open;
    // Closing also clears the group filter, which would otherwise stay on with its list out of
    // sight.
    if (!open) clear_group_filter(app);
  };
  panel.is_available = grouping_available;
  panel.show = draw_grouping_panel;
  panel.default_size = 300.0f;
  panel.min_size = 200.0f;
  panel.side = PanelSide::Right;
  builder.add_side_panel(std::move(panel));
}

}  // namespace qv
