#pragma once
// What applying a scan asks of the content evidence recorded for a node.
//
// Callers hold at least the snapshot's read lock.

#include <optional>

#include "fssnap/native_source.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

// Whether the node has a content observation (stale or not).
bool has_content_observation(const Snapshot& snapshot, NodeId id);

// Whether the evidence recorded for the node still describes the file that
// `fresh` (null or empty: none was read) describes
// (Snapshot::content_evidence_matches). False without fresh description.
bool content_evidence_matches(const Snapshot& snapshot, NodeId id, const std::optional<NativeSource>* fresh);

}  // namespace qv
