#include "fsviews/treemap_module.hpp"

namespace qv {

void TreemapModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
