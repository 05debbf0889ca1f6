#include "fsviews/toolbar_module.hpp"

#include "fsviews/shell_commands.hpp"

namespace qv {

void ToolbarModule::register_module(AppBuilder& builder) {
  // After the display toggles: stop_scan and the Size and Files column modes.
  builder.add_command(stop_scan_command());
  builder.add_command(column_mode_command(ColumnMode::Size));
  builder.add_command(column_mode_command(ColumnMode::Files));
  builder.add_top_bar_entry("toolbar", [](RenderContext&, ui::UiContext&) {});
}

}  // namespace qv
