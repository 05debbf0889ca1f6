#pragma once
// Three-valued evaluation of a compiled rule predicate against one node of
// a snapshot, and against a bare file name before the file is in any
// snapshot.
//
// Only what the snapshot holds decides; what it cannot tell (unread
// content, a missing or stale observation, an incomplete listing, the
// parent of the scanned root, an unrecorded platform or location) is
// unknown. A removed node, or an id beyond the node table, is no for every
// predicate.
//
// Nested predicates are walked on an explicit stack. Evaluation reads the
// snapshot only and keeps no state besides the caller's NodePathCache; the
// caller holds read (or write) access for the whole call. Cost: most
// predicates decide on kind and name; `entries` looks literal paths up
// child by child along one path and walks glob paths no deeper than the
// glob's depth; `at` builds the node's path (once per cache) unless the
// location's name already rules the node out.

#include <string_view>

#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/predicate.hpp"
#include "fsclassify/predicate_result.hpp"
#include "fsclassify/rule_node.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

PredicateResult evaluate_predicate(const Predicate& predicate, const Snapshot& snapshot, NodeId node,
                                   NodePathCache& paths);
// The same for callers that evaluate many predicates on one node: `view`
// must be node_for_rules(snapshot, node), taken once.
PredicateResult evaluate_predicate(const Predicate& predicate, const Snapshot& snapshot, NodeId node,
                                   const RuleNode& view, NodePathCache& paths);

// The predicate for a file of this name that is in no snapshot: kind is yes
// only for `file`, name and extensions as usual, entries no, the parts
// that need a snapshot or content (platform, at, attributes, facts,
// parent, ancestor, content, bytes) unknown; all, any and not combine.
PredicateResult evaluate_predicate_name_only(const Predicate& predicate, std::string_view file_name);
// One leaf of that evaluation (any kind but all, any and not): kind,
// name, extensions and entries as above, every other kind unknown.
PredicateResult evaluate_file_name_part(const Predicate& predicate, std::string_view file_name);

// Whether one of the suffixes ("." + lowercased extension) ends the name
// under ASCII case folding while being strictly shorter than it, so ".zip"
// alone has no extension.
bool name_has_extension(std::string_view name, const std::vector<std::string>& suffixes);

}  // namespace qv
