#include "fsviews/integrity_module.hpp"

namespace qv {

void IntegrityModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
