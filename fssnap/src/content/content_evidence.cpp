#include "fssnap/content_evidence.hpp"

namespace qv {

bool has_content_observation(const Snapshot&, NodeId) { return false; }

bool content_evidence_matches(const Snapshot&, NodeId, const std::optional<NativeSource>*) { return false; }

}  // namespace qv
