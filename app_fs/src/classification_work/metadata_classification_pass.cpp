/*
 * Brings the classification index of each given snapshot up to date on a worker, holding locks
 * only for short stretches. For an outdated index, a draft is planned and evaluated in
 * time-limited batches under the read lock, then committed; the index's behavior flags are then
 * applied in chunks under the write lock. Between holds the pass checks for pause and cancel, and
 * other users can take the lock, so every batch and chunk checks again that its work still fits
 * the snapshot. One report goes to the UI at the end, and closing the channel tells the poll that
 * the worker is done.
 */
#include "app_fs/classification_work/metadata_classification_pass.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsclassify/index_draft.hpp"
#include "fsutils/format.hpp"
#include "fsutils/task_text.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kBatch = 8ms;
// The longest single wait for a lock before the pause and cancel gate is looked at again.
constexpr auto kLockSlice = 25ms;
constexpr uint64_t kBehaviorChunk = 1024;

// Tries a lock in slices between checks of the pause and cancel gate
// until it is held. None when the gate reports cancellation.
template <class Attempt>
auto acquire(TaskControl& control, Attempt&& attempt) -> decltype(attempt()) {
  for (;;) {
    if (!control.wait_while_paused()) return std::nullopt;
    // A poisoned lock also ends the loop: the optional is then filled but holds an error, so
    // callers test the result a second time.
    if (auto guard = attempt()) return guard;
  }
}

// Keeps the longest of the holds it timed, when given somewhere to keep it.
class HoldTimer {
 public:
  explicit HoldTimer(std::chrono::nanoseconds* longest) : longest_(longest), start_(Clock::now()) {}
  ~HoldTimer() { stop(); }
  // Clears the pointer, so the destructor adds nothing after an explicit stop.
  void stop() {
    if (!longest_) return;
    *longest_ = std::max<std::chrono::nanoseconds>(*longest_, Clock::now() - start_);
    longest_ = nullptr;
  }

 private:
  std::chrono::nanoseconds* longest_;
  Clock::time_point start_;
};

// The calling thread's minor page faults and processor time so far.
struct ThreadUsage {
  uint64_t minor_faults = 0;
  std::chrono::nanoseconds cpu{0};
};

// Reads the usage of this thread alone, which RUSAGE_THREAD provides on Linux. A failed call gives
// zeros.
ThreadUsage thread_usage() {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return {};
  auto time = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return {static_cast<uint64_t>(usage.ru_minflt), time(usage.ru_utime) + time(usage.ru_stime)};
}

// Times one read hold and keeps it, with what it did, when it is the
// longest so far; does nothing when the run keeps no holds.
class ReadHold {
 public:
  explicit ReadHold(MetadataPassHolds* holds)
      : holds_(holds), start_(Clock::now()), usage_(holds ? thread_usage() : ThreadUsage{}) {}
  ~ReadHold() { stop(); }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;

  // Work fields must be filled in before this runs, since they are copied here and only for a new
  // longest hold. A second call does nothing.
  void stop() {
    if (!holds_) return;
    const std::chrono::nanoseconds held = Clock::now() - start_;
    if (held > holds_->longest_read) {
      holds_->longest_read = held;
      const ThreadUsage now = thread_usage();
      work.minor_faults = now.minor_faults - usage_.minor_faults;
      work.cpu = now.cpu - usage_.cpu;
      holds_->longest_read_work = work;
    }
    holds_ = nullptr;
  }
  ReadHoldWork work;

 private:
  MetadataPassHolds* holds_;
  Clock::time_point start_;
  ThreadUsage usage_;
};

// Signed, because a total can shrink: now 70 and before 100 give -30, where unsigned subtraction
// would wrap.
int64_t delta(uint64_t now, uint64_t before) { return static_cast<int64_t>(now) - static_cast<int64_t>(before); }

// Carries one run over all items. Steps that return bool use false for cancellation only; a
// snapshot that is passed over returns true so that the run goes on to the next.
class MetadataPass {
 public:
  explicit MetadataPass(MetadataPassInput& input) : in_(input) {}

  void run() {
    // The built-in rules compile on first use: not while holding a lock.
    (void)ClassificationRules::built_in();
    for (const MetadataWorkItem& item : in_.items) {
      if (!run_item(item)) {
        completed_ = false;
        break;
      }
    }
    // The total was built from estimates; setting it to the work actually counted lets the card
    // end with done equal to total.
    if (completed_) in_.task->set_total(carried_);
    end(completed_ ? TaskOutcome::completed : TaskOutcome::cancelled, !completed_);
  }

  // The task ends failed; the UI job still gets its report.
  void fail(std::string text) {
    // An exception thrown after end() must not finish the task twice or send a second report.
    if (finished_) return;
    in_.task->log(truncate_task_text(std::move(text)), true);
    end(TaskOutcome::failed, false);
  }

 private:
  void end(TaskOutcome how, bool cancelled) {
    finished_ = true;
    in_.task->finish(how);
    // The change flag is sent even when cancelled or failed, because indexes committed earlier in
    // the run stay installed.
    if (in_.reports.send(PassReport{cancelled, categories_changed_}) ) in_.repaint->request_repaint();
  }

  // One snapshot; false when the run was cancelled.
  bool run_item(const MetadataWorkItem& item) {
    const Clock::time_point start = Clock::now();
    std::optional<IndexDraft> draft;
    std::shared_ptr<ClassificationIndex> held;
    {
      auto guard = acquire(*in_.control, [&] { return item.snapshot.try_read_for(kLockSlice); });
      if (!guard) return false;
      if (!*guard) return skip(item, guard->error());
      const Snapshot& s = ***guard;
      // Declared after the guard and so destroyed before it: timing stops just before the lock is
      // released.
      ReadHold hold(in_.holds.get());
      if (!s.classification_index_is_current()) {
        // A long plan goes on in the batches.
        draft.emplace(IndexDraft::begin(s, batch_budget(now())));
        hold.work.began = true;
        hold.work.plan_steps = draft->plan_steps();
      }
      // Without a draft this is the current index, which may still lack its behavior flags. With
      // one, the commit replaces it.
      held = std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index());
    }
    uint64_t reported = draft ? draft->remaining_work() : item.estimate;
    // Swaps this item's estimate in the total for the draft's figure: an estimate of 100 and a
    // draft of 40 change the total by -60. Without a draft the change is zero.
    in_.task->add_to_total(delta(reported, item.estimate));
    // The draft is emptied by a commit or by a poisoned lock, and either ends the loop.
    while (draft) {
      if (!run_batch(item, start, draft, held, reported)) return false;
    }
    if (held && !behavior_stage(item, *held)) return false;
    in_.task->set_done(carried_);
    return true;
  }

  // Uses the clock supplied with the input, if there is one, for batch budgets; hold times and the
  // summary line use the steady clock.
  Clock::time_point now() const { return in_.batch_clock ? in_.batch_clock() : Clock::now(); }

  PassBudget batch_budget(Clock::time_point start) const {
    return PassBudget{start + kBatch, &in_.control->attention_flag(), in_.batch_clock};
  }

  // A snapshot whose lock an earlier writer left poisoned is passed over.
  bool skip(const MetadataWorkItem& item, const Error& error) {
    in_.task->log(truncate_task_text(fmt::format("{}: {}", item.label, error.display())), true);
    return true;
  }

  // Does one batch under a read lock of its own. The lock is free between calls, so a writer may
  // have changed the snapshot since the last batch.
  bool run_batch(const MetadataWorkItem& item, Clock::time_point item_start, std::optional<IndexDraft>& draft,
                 std::shared_ptr<ClassificationIndex>& held, uint64_t& reported) {
    TaskControl& control = *in_.control;
    if (!control.wait_while_paused()) return false;
    auto guard = acquire(control, [&] { return item.snapshot.try_read_for(kLockSlice); });
    if (!guard) return false;
    if (!*guard) {
      // Emptying both ends the loop in run_item and keeps the behavior stage from running.
      draft.reset();
      held.reset();
      return skip(item, guard->error());
    }
    const Snapshot& s = ***guard;
    ReadHold hold(in_.holds.get());
    const Clock::time_point batch_start = now();
    uint64_t remaining = draft->remaining_work();
    // With a pause or cancel requested, the lock is given up without work, and the next call waits
    // or returns at the gate.
    if (!control.attention()) {
      const PassBudget budget = batch_budget(batch_start);
      const uint64_t plan_steps_before = draft->plan_steps();
      if (draft->is_stale(s)) {
        // Keeps finished work in the progress: if the old draft had evaluated 300 entries, done
        // stays at 300 while the new draft counts from zero.
        carried_ += draft->evaluated();
        draft.reset();
        draft.emplace(IndexDraft::begin(s, budget));
        hold.work.began = true;
      } else if (draft->needs_plan(s)) {
        draft->plan_incremental(s, budget);
      }
      // Read after a possible restart, so the differences below cover this batch alone. Counts
      // from the discarded draft could be larger than the new ones and make the subtraction wrap.
      const uint64_t evaluated_before = draft->evaluated();
      const uint64_t totals_before = draft->totals_computed();
      // Folder totals start only once the node step reports that it is finished; when both are,
      // the commit follows under the same read lock, so no writer can come between.
      const bool over = evaluate_listed_nodes(*draft, s, budget) && compute_queued_folder_totals(*draft, s, budget);
      remaining = draft->remaining_work();
      if (in_.holds) {
        // A draft begun in this hold counts all of its plan steps; the earlier count belongs to
        // the draft it replaced.
        hold.work.plan_steps = hold.work.began ? draft->plan_steps() : draft->plan_steps() - plan_steps_before;
        hold.work.node_steps = draft->evaluated() - evaluated_before;
        hold.work.totals = draft->totals_computed() - totals_before;
        in_.holds->largest_batch = std::max(in_.holds->largest_batch, hold.work.node_steps + hold.work.totals);
      }
      if (over) {
        const Clock::time_point commit_start = Clock::now();
        commit(s, item_start, draft, held);
        hold.work.committed = true;
        hold.work.commit = Clock::now() - commit_start;
      }
    }
    // Ends the hold before the task updates below, so that they do not lengthen it.
    hold.stop();
    guard.reset();

    in_.task->add_to_total(delta(remaining, reported));
    reported = remaining;
    // After a commit, carried_ already includes the draft's entries, so nothing is added for the
    // emptied draft.
    in_.task->set_done(carried_ + (draft ? draft->evaluated() : 0));
    // Every entry is evaluated but the draft is not committed, so only folder totals are left.
    // Otherwise the status is cleared.
    const bool totals_under_way = draft && draft->evaluated() == draft->remaining_work();
    in_.task->set_status(totals_under_way ? std::optional<std::string_view>("task-classification-totals")
                                          : std::nullopt);
    return true;
  }

  // Under the read lock: installs the finished draft, or drops it when it
  // no longer describes the snapshot, and writes the summary line.
  void commit(const Snapshot& s, Clock::time_point item_start, std::optional<IndexDraft>& draft,
              std::shared_ptr<ClassificationIndex>& held) {
    // Both counts are read before the draft is moved into the commit.
    const uint64_t evaluated = draft->evaluated();
    const uint64_t totals = draft->totals_computed();
    held = commit_index_draft(s, std::move(*draft));
    draft.reset();
    const bool changed = held && held->categories_changed();
    in_.task->log(truncate_task_text(reclassified_line(evaluated, totals, Clock::now() - item_start, changed)), false);
    carried_ += evaluated;
    categories_changed_ = categories_changed_ || changed;
  }

  // Applies the flags of the held index in chunks; false when cancelled.
  bool behavior_stage(const MetadataWorkItem& item, ClassificationIndex& index) {
    // Keeps the position between chunks, as the write lock is released after each one.
    uint64_t next = 0;
    // Tested here without the lock and again below under it, since another user may have applied
    // the flags or replaced the index in between.
    while (!index.behaviors_applied()) {
      auto guard = acquire(*in_.control, [&] { return item.snapshot.try_write_for(kLockSlice); });
      if (!guard) return false;
      if (!*guard) return skip(item, guard->error());
      Snapshot& s = ***guard;
      HoldTimer hold(in_.holds ? &in_.holds->longest_write : nullptr);
      // A content pass reads the exclude-hash flags: they wait for a later run.
      if (s.content_activity()->load(std::memory_order_acquire) != 0) return true;
      // The write lock keeps every other user of the index slot out.
      if (s.classification().index_locked().get() != &index || index.behaviors_applied()) return true;
      const uint64_t before = next;
      const BehaviorChunk step = apply_behavior_chunk(s, index, next, kBehaviorChunk);
      if (in_.holds) in_.holds->largest_chunk = std::max(in_.holds->largest_chunk, next - before);
      // Only "more" asks for another chunk; any other answer ends this snapshot without stopping
      // the run.
      if (step != BehaviorChunk::more) return true;
    }
    return true;
  }

  MetadataPassInput& in_;
  // Entries evaluated by committed and restarted drafts, the base for the done count while a draft
  // is in progress.
  uint64_t carried_ = 0;
  bool categories_changed_ = false;
  bool completed_ = true;
  bool finished_ = false;
};

}  // namespace

std::string reclassified_line(uint64_t evaluated, uint64_t totals_computed, std::chrono::nanoseconds elapsed,
                              bool categories_changed) {
  return fmt::format("Reclassified {} entries and {} folder totals in {}; {}", evaluated, totals_computed,
                     format_duration(elapsed), categories_changed ? "categories changed" : "categories unchanged");
}

void metadata_classification_pass(MetadataPassInput input) {
  {
    MetadataPass pass(input);
    // Keeps exceptions inside the worker and turns them into a failed task with a report.
    try {
      pass.run();
    } catch (const std::exception& e) {
      pass.fail(e.what());
    } catch (...) {
      pass.fail("worker panicked");
    }
  }
  // Kept aside for the last request. The channel has to close first, or the frame it wakes could
  // find the channel still open and wait another poll interval.
  std::shared_ptr<RepaintRequester> repaint = std::move(input.repaint);
  input.control.reset();
  input.task.reset();
  input.reports.close();
  // Releases the pass's snapshot handles before the UI is woken.
  input.items.clear();
  if (repaint) repaint->request_repaint();
}

}  // namespace qv
