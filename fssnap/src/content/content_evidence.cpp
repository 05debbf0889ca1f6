/*
 * Forwards two questions to the snapshot; a null pointer and an empty optional both arrive as a
 * null source.
 */
#include "fssnap/content_evidence.hpp"

namespace qv {

bool has_content_observation(const Snapshot& snapshot, NodeId id) { return snapshot.has_content_observation(id); }

bool content_evidence_matches(const Snapshot& snapshot, NodeId id, const std::optional<NativeSource>* fresh) {
  return snapshot.content_evidence_matches(id, fresh && *fresh ? &**fresh : nullptr);
}

}  // namespace qv
