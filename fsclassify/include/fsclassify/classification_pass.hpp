#pragma once
// Classification passes and their stages. A pass brings a snapshot's index
// up to date with its nodes and recorded changes: it begins an IndexDraft
// (full or incremental), evaluates the listed nodes, recomputes the queued
// folder totals deepest first, commits the draft into a new index, then
// applies the behaviour flags of its rules to the nodes and prunes the
// change records the index absorbed.
//
// run_classification_pass runs a whole pass on the calling thread under
// exclusive access (tools, tests, benchmarks). The background job cuts the
// same stages into short lock holds; each stage is defined once, here.

#include <cstdint>
#include <memory>

#include "fsclassify/classification_index.hpp"
#include "fsclassify/index_draft.hpp"
#include "fsclassify/pass_budget.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

struct ClassificationPassSummary {
  uint64_t evaluated = 0;        // nodes evaluated
  uint64_t totals_computed = 0;  // folder totals recomputed
  bool categories_changed = false;
  bool installed = false;        // a new index was installed
  bool behaviors_applied = false;   // flags were written in this call
};

// A whole pass. Needs exclusive access to the snapshot (its write lock)
// for the whole call. A snapshot whose index is current only gets the
// flags applied when they still are pending. Cost: every node for a full
// pass, the affected nodes and their folders' paths to the root for an
// incremental one.
ClassificationPassSummary run_classification_pass(Snapshot& snapshot);

// ---- Stages --------------------------------------------------------------------

// Node stage: finishes the draft's plan under way, then evaluates its
// listed nodes, each with its dirty ancestors, until none is left (then
// empties the dirty list and returns true) or the budget is spent (false).
// The budget is asked while planning and before each ancestor too: a plan
// or node step cut short is taken up again by the next call.
// Read access to the snapshot.
bool evaluate_listed_nodes(IndexDraft& draft, const Snapshot& snapshot, const PassBudget& budget);

// Folder stage: recomputes the queued folder totals, deepest first, until
// none is queued (true) or the budget is spent (false). Read access.
bool compute_queued_folder_totals(IndexDraft& draft, const Snapshot& snapshot, const PassBudget& budget);

// Commit: a draft with no work left that still describes the snapshot
// (no change recorded and no node added since its last plan) becomes the
// new index and is installed; the installed index is returned. Otherwise
// the draft is dropped, nothing is installed and none is returned. Read
// access suffices (the index slot has its own mutex).
std::shared_ptr<ClassificationIndex> commit_index_draft(const Snapshot& snapshot, IndexDraft&& draft);

enum class BehaviorChunk : uint8_t {
  more,     // nodes of the list remain
  done,     // the list is done: change records pruned, index marked applied
  refused,  // the index covers more nodes than the snapshot has: nothing written
};

// Behaviour stage, one chunk: applies the behaviour flags of `index` (the
// one installed) to the next at most `limit` nodes of its list (its
// pending behaviours, else every node it covers), from position `next`,
// which advances. Marks the snapshot's flags applied and resets its content
// coverage when an exclude-hash flag changed. Write lock.
BehaviorChunk apply_behavior_chunk(Snapshot& snapshot, ClassificationIndex& index, uint64_t& next, uint64_t limit);

}  // namespace qv
