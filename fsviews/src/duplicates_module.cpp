#include "fsviews/duplicates_module.hpp"

namespace qv {

void DuplicatesModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
