#pragma once
// What rule evaluation reads of a snapshot: the view of one node
// (node_for_rules), whether a folder's listing is complete, and the probe
// results stored for a file. All three only read the snapshot; call them
// with at least its read lock held, on any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "fsclassify/match.hpp"
#include "fsclassify/predicate_result.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

struct RuleNode {
  // False for an id beyond the node table and for a removed node; the
  // other fields are then meaningless.
  bool exists = false;
  // Absent when the node's size is unavailable (flag 0x100).
  std::optional<uint64_t> size;
  bool has_parent = false;  // false for the root, which is its own parent
  NodeId parent = 0;
  // The node's name bytes; for the root the last component of the root
  // path (trailing separators dropped; empty when nothing is left). Points
  // into the snapshot's name pool.
  std::string_view name;
  // symlink when flag 0x2, else directory when 0x1, else file; never other.
  Kind kind = Kind::file;
};

RuleNode node_for_rules(const Snapshot& snapshot, NodeId id);

// Whether every child of the folder was listed: false when it carries the
// has-error flag or is recorded as a skipped folder. An id beyond the node
// table is fatal.
bool listing_complete(const Snapshot& snapshot, NodeId folder);

// The outcome of the active rule set's probe `probe` stored for the node:
// no or yes, or nothing when the node has no valid observation (a folder,
// a link, an excluded or removed node, or one whose size or time changed
// since), when the binding does not reach the probe, or when the stored
// outcome is unknown.
std::optional<PredicateResult> stored_probe_result(const Snapshot& snapshot, NodeId id, uint64_t probe);

// The node's observation when it still applies (see stored_probe_result),
// else null. Points into the snapshot's observation map.
const ClassificationObservation* valid_observation(const Snapshot& snapshot, NodeId id);

}  // namespace qv
