#include "fsviews/treemap_module.hpp"

#include "app_fs/command_hooks.hpp"
#include "fsviews/svg_export.hpp"

namespace qv {

void TreemapModule::register_module(AppBuilder& builder) {
  // The export_svg command draws the charts through this module's export.
  builder.resources.get_or_create<CommandHooks>().start_svg_export = [](RenderContext& app, ui::UiContext& ui) {
    start_svg_export(app, ui);
  };
}

}  // namespace qv
