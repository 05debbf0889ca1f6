#pragma once
// A whole classification pass over one snapshot on the calling thread:
// brings the snapshot's index up to date with its nodes and recorded
// changes (a full or incremental draft, evaluated node by node, folder
// totals recomputed deepest first), installs it, applies the behaviour
// flags of its rules to the nodes and prunes the change records it
// absorbed. A snapshot whose index is current only gets the flags applied
// when they still are pending.
//
// Needs exclusive access to the snapshot (its write lock) for the whole
// call, so it suits tools, tests and benchmarks; the background job cuts
// the same steps into short locked batches. Cost: every node for a full
// pass, the affected nodes and their folders' paths to the root for an
// incremental one.

#include <cstdint>

#include "fstree/snapshot.hpp"

namespace qv {

struct ClassificationPassSummary {
  uint64_t evaluated = 0;        // nodes evaluated
  uint64_t totals_computed = 0;  // folder totals recomputed
  bool categories_changed = false;
  bool installed = false;        // a new index was installed
  bool behaviors_applied = false;   // flags were written in this call
};

ClassificationPassSummary run_classification_pass(Snapshot& snapshot);

}  // namespace qv
