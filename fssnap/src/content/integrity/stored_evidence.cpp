/*
 * Prepares content observations for storage by dropping their source identity, and tells whether
 * the three times an observation carries are valid.
 */
#include "fssnap/content/integrity/stored_evidence.hpp"

namespace qv {

ContentObservation stored_observation(ContentObservation observation) {
  observation.source_identity.reset();
  return observation;
}

// An absent observation stays absent.
std::optional<ContentObservation> stored_observation(std::optional<ContentObservation> observation) {
  if (observation) observation->source_identity.reset();
  return observation;
}

bool observation_times_valid(const ContentObservation& o) {
  return valid_content_time(o.observed_at) && valid_content_time(o.stamp.mtime) &&
         valid_content_time(o.stamp.change_time);
}

}  // namespace qv
