#include "fsviews/content_module.hpp"

namespace qv {

void ContentModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
