#pragma once
// Which nodes a change can affect, and cheap tests of whether a rule can
// still hold for a node or needs content evidence about it. Incremental
// classification widens its work set with these; content identification
// decides with them whether a file is worth reading.
//
// All of them only read the rule's predicate and the snapshot; call them on
// any thread with at least the snapshot's read lock held. Predicates are
// walked on explicit stacks.

#include <span>

#include "fsclassify/predicate.hpp"
#include "fstree/id_map.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

// Adds to `out` the nodes whose result for `predicate` may change when the
// `changed` nodes change, as AffectedNodeCollection (which says which) in
// one go. Cost: `ancestor` visits whole subtrees.
void collect_affected_nodes(const Predicate& predicate, const Snapshot& snapshot, std::span<const NodeId> changed,
                            IdSet& out);

// False only when the predicate's kind, name and extensions parts (through
// all and any) already rule the node out; true for everything else.
bool may_hold(const Predicate& predicate, const Snapshot& snapshot, NodeId node);

// Sets `out` when content evidence about the node (a stored observation:
// attributes, facts, content or bytes) can matter for the predicate.
// `direct` says whether the node can be the entry the predicate's top level
// is evaluated on (callers pass true). Never clears `out`.
void needs_content_evidence(const Predicate& predicate, const Snapshot& snapshot, NodeId node, bool direct,
                            bool& out);

}  // namespace qv
