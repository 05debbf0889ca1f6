#include "fsviews/toolbar_module.hpp"

namespace qv {

void ToolbarModule::register_module(AppBuilder& builder) {
  builder.add_top_bar_entry("toolbar", [](RenderContext&, ui::UiContext&) {});
}

}  // namespace qv
