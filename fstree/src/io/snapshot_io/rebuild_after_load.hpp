#pragma once
// What a snapshot file does not store, recomputed once a loaded snapshot is
// assembled: folder sizes, file counts, newest times and folder counts
// rolled up from the files, the flag bits derived from the tree, the
// browse-archive default of every file, and the behaviour flags of the
// classification rules.

#include "fstree/classification_state.hpp"
#include "fstree/name_pool.hpp"
#include "fstree/snapshot.hpp"

#include <cstdint>
#include <span>

namespace qv {

// Runs on the load thread over a snapshot that nobody else sees yet (no
// locks). Requires what every node-table reader guarantees: a root, every
// other node listed under its parent and numbered after it, hardlink groups
// inside their table (a parent numbered after its child is fatal). Writes
// its timing lines to the thread's task log. Cannot fail.
void rebuild_indexes_after_load(Snapshot& snapshot);

// out[i - first] = rules.browse_archive_by_default(name i) for every name i
// of [first, first + out.size()), on the work-stealing pool in pieces of at
// least 16384 names. Returns when all pieces are done.
void default_browse_archive_parallel(const NamePool& names, uint32_t first, std::span<uint8_t> out,
                                     const ClassificationRulesView& rules);

}  // namespace qv
