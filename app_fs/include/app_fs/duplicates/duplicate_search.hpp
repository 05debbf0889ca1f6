#pragma once
// The duplicates view's search: which request the view shows now, the
// state shared by the view, the status bar and the commands, and the
// per-frame step that polls a running search, keeps its result and
// decides whether to start another.
//
// One search runs at a time, on a JobQueue worker (joined at close, after
// cancel_duplicate_search set its flag). While it runs, or while a change
// waits, the step asks for a repaint every 250 ms; with a current result
// it asks for none. A result is kept when it was started in the current
// generation and describes the view as it is now; changes of the
// snapshots themselves (scan progress, hashing) restart the search at most
// once per 250 ms after a kept result, while that result stays shown. An
// aborted search is retried no sooner than 250 ms later. reset() (a new
// strategy, reset view caches) empties the result at once; the running
// search's answer is then ignored.
//
// Interface thread, except that readers on other threads may take the
// result under the mutex. The step never waits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app_fs/tasks/task_record.hpp"
#include "fssnap/analysis/duplicate_request.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {

struct RenderContext;
struct ViewFrame;

struct DuplicateSearchState {
  mutable std::mutex mutex;
  // The running search: its channel, the generation and strategy it was
  // started with and its cancel flag. Absent when none runs.
  std::optional<Receiver<DuplicateResult>> pending;
  uint64_t pending_generation = 0;
  uint8_t pending_strategy = 0;
  std::shared_ptr<std::atomic<bool>> pending_cancel;
  // The kept result: its key, when it arrived, and the groups.
  std::optional<DuplicateRequestKey> stored_key;
  std::optional<MonotonicTime> stored_at;
  std::optional<MonotonicTime> retry_at;  // no new search before this
  DuplicateGroups result = empty_result();
  uint64_t generation = 0;  // +1 by every reset

  // Empties the result and forgets its key and times; the running search
  // is left to finish, its answer ignored. Takes the mutex.
  void reset();
  // The kept groups (shared lists, never changed). Takes the mutex.
  DuplicateGroups groups() const;
  // True while nothing was kept since the last reset and a search is
  // running or due to be retried: the empty result is not an answer yet.
  // Takes the mutex.
  bool answer_awaited() const;
  static DuplicateGroups empty_result();
};

// The application's state (RenderContext::duplicate_search), created on first use.
DuplicateSearchState& duplicate_search_state(RenderContext& context);

// The key of what the view shows now: per open snapshot of the frame its
// slot, epoch, mutation count and (content strategy only) content
// revision, ascending by slot; the shown snapshot's root path and node
// count; the data revision; the sort, hidden, package and strategy bytes;
// the content scope while the strategy is content.
DuplicateRequestKey duplicate_request_key(const ViewFrame& frame, const RenderContext& context);

// How a search is run: the default runs find_duplicates on a JobQueue
// worker. Tests give a fake that keeps the request.
using DuplicateSearchRunner = std::function<void(RenderContext&, DuplicateRequest)>;
void run_duplicate_search_on_worker(RenderContext& context, DuplicateRequest request);

// The per-frame step in the duplicates view (see the file comment).
void step_duplicate_search(const ViewFrame& frame, RenderContext& context, MonotonicTime now,
                           const DuplicateSearchRunner& runner = run_duplicate_search_on_worker);

// Resets the search when the kept or the running search groups by
// content: content evidence or hashing rules changed.
void invalidate_content_results(RenderContext& context);

// Sets the running search's cancel flag (closing the window).
void cancel_duplicate_search(RenderContext& context);

}  // namespace qv
