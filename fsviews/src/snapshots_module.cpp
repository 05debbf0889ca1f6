#include "fsviews/snapshots_module.hpp"

namespace qv {

void SnapshotsModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
