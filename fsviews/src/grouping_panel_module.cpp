#include "fsviews/grouping_panel_module.hpp"

namespace qv {

void GroupingPanelModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
