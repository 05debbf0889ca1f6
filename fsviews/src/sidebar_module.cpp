#include "fsviews/sidebar_module.hpp"

namespace qv {

void SidebarModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
