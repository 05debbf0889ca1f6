#pragma once
// What a baseline creation takes over from the snapshot the user looks at:
// the hashing rules and collapse marks set on its nodes, and the archives
// it shows expanded. The creation's own fresh scan restores them
// (build_integrity_inventory), so the baseline covers what the user sees.
//
// Pure; the caller holds the snapshot's read lock. One pass over the node
// table: on the interface thread it is cheap enough for a click, and the
// window runs it on the job's thread instead when it misses a frame.

#include <string>
#include <vector>

#include "fssnap/content/integrity/baseline.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

struct CreationRecords {
  std::vector<HashRuleRecord> hash_rules;  // in node id order
  // Expanded archive folders below the root, as component texts, in node id order.
  std::vector<std::vector<std::string>> expanded_archives;
  bool root_is_folder = true;  // the root is not itself an expanded archive
  // Rules left out because a name on their path cannot be stored (it
  // holds a backslash, or is not a plain name): their relative paths.
  std::vector<std::string> unstorable;
};

// Walks every live node (neither removed nor under an excluded folder): a
// node with a hashing rule or the collapse flag gives a HashRuleRecord
// (names from path_component_texts; the archive binding, when it is a
// member); an expanded archive folder gives its names.
CreationRecords creation_records(const Snapshot& snapshot);

// The task-log warning line of a rule left out (its relative path).
std::string unstorable_rule_warning(const std::string& relative);

}  // namespace qv
