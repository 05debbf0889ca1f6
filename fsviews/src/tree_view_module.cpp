#include "fsviews/tree_view_module.hpp"

namespace qv {

void TreeViewModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
