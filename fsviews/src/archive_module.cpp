#include "fsviews/archive_module.hpp"

namespace qv {

void ArchiveModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
