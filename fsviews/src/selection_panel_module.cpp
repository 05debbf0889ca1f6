#include "fsviews/selection_panel_module.hpp"

namespace qv {

void SelectionPanelModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
