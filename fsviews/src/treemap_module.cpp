#include "fsviews/treemap_module.hpp"

#include "app_fs/app/command_hooks.hpp"
#include "fsviews/svg_export.hpp"
#include "fsviews/treemap_view.hpp"
#include "fsviews/view_modes.hpp"

namespace qv {

void TreemapModule::register_module(AppBuilder& builder) {
  register_view_mode(builder, ViewMode::TreeMap, show_treemap_view);
  // The export_svg command draws the charts through this module's export.
  builder.resources.get_or_create<CommandHooks>().start_svg_export = [](RenderContext& app, ui::UiContext& ui) {
    start_svg_export(app, ui);
  };
}

}  // namespace qv
