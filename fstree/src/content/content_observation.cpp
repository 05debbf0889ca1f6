/*
 * Decides whether a stored content observation still describes the file as it is now, by identity,
 * size and times.
 */
#include "fstree/content_observation.hpp"

namespace qv {

bool ContentObservation::matches_source(const std::optional<NativeSource>& recorded,
                                        const NativeSource& current) const {
  if (stale || !stamp.mtime) return false;
  // A recorded source is compared in full; only without one does the identity digest decide.
  if (recorded) {
    if (!(*recorded == current)) return false;
  } else if (!source_identity || *source_identity != content_source_identity(current)) {
    return false;
  }
  return stamp.logical_size == current.stamp.logical_size && current.stamp.mtime == stamp.mtime &&
         stamp.change_time == current.stamp.change_time;
}

}  // namespace qv
