#pragma once
// The metadata classification pass: the body of the worker thread that
// keeps the classification indexes of open snapshots up to date in the
// background. For each work item in turn it brings the snapshot's index up
// to date with its nodes and recorded changes (a full or incremental
// draft; a current index is not evaluated again), installs it, applies the
// behaviour flags of its rules and prunes the change records it absorbed.
//
// It never holds a snapshot lock for long: plans, nodes and folder totals
// are worked in batches of at most 8 ms under the read lock (a plan or a
// node step cut short goes on in the next batch), flags applied in
// chunks of at most 1024 nodes under the write lock, and every lock is
// tried in 25 ms slices between checks of the task's pause and cancel gate.
// Lock order: snapshot lock, then the snapshot's index slot, then the
// task's report.
//
// Progress: the task's total is the nodes the drafts list (adjusted as they
// grow or restart: deltas may be negative) and its done figure the nodes
// evaluated, equal to the total at a completed end. Each committed draft
// logs "Reclassified {n} entries and {m} folder totals in {duration};
// categories changed|unchanged". While a content pass runs over a
// snapshot, its flags are left for a later run and its change records kept.
//
// Cancellation (the gate reports it at a lock attempt or between nodes):
// the current draft is dropped, what was installed stays (flags perhaps
// only partly applied; a later run finishes them), the other items are
// skipped and the task ends cancelled. An exception escaping the body ends
// the task failed with its text (else "worker panicked") as an issue line.
// Exactly one PassReport is sent, then the repaint is requested.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/classification_work/classification_task_report.hpp"
#include "fssnap/content/task_control.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {

struct MetadataWorkItem {
  SnapshotHandle snapshot;
  uint64_t estimate = 0;  // the snapshot's node count when the job started
  std::string label;      // the snapshot's root path as text
};

struct PassReport {
  bool cancelled = false;
  bool categories_changed = false;
};

// What one read hold of the pass did, so that a long hold can be told
// apart: planning, evaluation, folder totals, the commit, or the thread
// waiting for memory (minor page faults) or for a processor rather than
// working.
struct ReadHoldWork {
  bool began = false;          // a draft was begun (its first plan)
  uint64_t plan_steps = 0;     // planning work: nodes touched or checked
  uint64_t node_steps = 0;     // nodes evaluated (dirty ancestors each count)
  uint64_t totals = 0;         // folder totals recomputed
  bool committed = false;      // the draft was committed in this hold
  std::chrono::nanoseconds commit{0};  // time the commit took
  uint64_t minor_faults = 0;   // pages the pass's thread faulted in meanwhile
  // Processor time the pass's thread had during the hold: far below the
  // hold's length, it waited for a processor while holding the lock.
  std::chrono::nanoseconds cpu{0};
};

// Lock holds of one run, for tests and benchmarks: the longest read hold
// (the first plan of an item, or one batch) with what it did, and the
// longest write hold (one chunk of flags), the most flags one chunk
// applied, and the most node steps and folder totals one batch worked (a
// node with its dirty ancestors counts each of them).
struct MetadataPassHolds {
  std::chrono::nanoseconds longest_read{0};
  ReadHoldWork longest_read_work;
  std::chrono::nanoseconds longest_write{0};
  uint64_t largest_chunk = 0;
  uint64_t largest_batch = 0;
};

struct MetadataPassInput {
  Sender<PassReport> reports;
  std::vector<MetadataWorkItem> items;  // worked in list order
  std::shared_ptr<TaskControl> control;
  std::shared_ptr<ClassificationTaskReport> task;
  std::shared_ptr<RepaintRequester> repaint = no_repaint();
  std::shared_ptr<MetadataPassHolds> holds;  // may be null; written by the pass's thread
  // The clock a batch's 8 ms are measured on, called on the pass's thread;
  // empty means steady_clock. Tests give one that advances per call, so that
  // a batch's work does not depend on the machine's speed or load.
  std::function<std::chrono::steady_clock::time_point()> batch_clock;
};

// Runs the whole pass on the calling thread and returns when every item is
// done or the run was cancelled. Releases the control, the task and the
// report sender before the last repaint request, so that a poll that is
// woken by it finds the channel closed.
void metadata_classification_pass(MetadataPassInput input);

// The summary line of one committed (or dropped) draft.
std::string reclassified_line(uint64_t evaluated, uint64_t totals_computed, std::chrono::nanoseconds elapsed,
                              bool categories_changed);

}  // namespace qv
