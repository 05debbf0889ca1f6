#include "fsviews/developer_module.hpp"

namespace qv {

void DeveloperModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
