#pragma once
// Whether a node lives inside an expanded archive. The path of such a node
// names an archive member, not a file on disk: disk operations (copy, move,
// trash, reveal, open) must refuse it rather than act on whatever file the
// same path might name. The expanded archive node itself is a real file
// and is not inside.

#include "fstree/snapshot.hpp"

namespace qv {

// True when some proper ancestor of `id` carries EXPANDED_ARCHIVE together
// with FOLDER (an archive whose members were scanned). A nested archive
// member that was never expanded is inside its outer archive all the same.
// Walks the parent chain (bounded by the node count); call with at least
// the snapshot's read lock held. False for an unknown id.
bool is_inside_expanded_archive(const Snapshot& snapshot, NodeId id);

}  // namespace qv
