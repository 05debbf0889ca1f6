/*
 * Registers the selection commands, the toolbar item and the bottom panel. The panel's open state
 * is the same flag the toggle command flips, so both ways of opening it agree.
 */
#include "fsviews/selection_panel_module.hpp"

#include "fsviews/selection_panel.hpp"

namespace qv {

void SelectionPanelModule::register_module(AppBuilder& builder) {
  builder.add_command(toggle_selection_panel_command());
  builder.add_command(toggle_selection_checkboxes_command());
  builder.toolbar_extensions().first.push_back(selection_checkboxes_toolbar_item());
  SidePanelEntry panel;
  panel.id = "selection_panel";
  panel.is_open = [](const RenderContext& app) { return app.selection_panel_shown; };
  panel.set_open = [](RenderContext& app, bool open) { app.selection_panel_shown = open; };
  panel.is_available = selection_panel_available;
  panel.show = [](RenderContext& app, ui::UiContext& ui) {
    // The head comes first because it leaves the cursor below its height, where the body starts;
    // collapsed, the head is drawn alone.
    draw_selection_head_frame(app, ui);
    draw_selection_body(app, ui);
  };
  panel.show_collapsed = draw_selection_head_frame;
  panel.default_size = 175.0f;
  panel.min_size = 65.0f;
  panel.side = PanelSide::Bottom;
  builder.add_side_panel(std::move(panel));
}

}  // namespace qv
