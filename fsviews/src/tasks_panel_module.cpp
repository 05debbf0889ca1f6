#include "fsviews/tasks_panel_module.hpp"

namespace qv {

void TasksPanelModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
