/*
 * Keeps a list of duplicate groups in step with the view. Each step builds a key from the frame,
 * takes a finished answer from a one-slot channel, and starts another search through the runner
 * when the stored key no longer matches. One mutex guards the shared state. Resetting raises a
 * generation number, which makes the answer of a search started earlier be dropped when it
 * arrives.
 */
#include "app_fs/duplicates/duplicate_search.hpp"

#include <algorithm>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/search/search_state.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/analysis/duplicate_finder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Serves as the repaint delay, the least age of a result before it is refreshed, and the wait
// after an aborted search.
constexpr auto kPoll = 250ms;

// Whether a result describes the view as it is now: the keys may differ
// only in what the snapshots themselves move on their own (mutation and
// content counters, node count), so that results keep arriving while a
// scan or a hashing job goes on.
bool same_view(const DuplicateRequestKey& result, const DuplicateRequestKey& now) {
  // The loop below indexes both lists by the same position, so unequal sizes must be ruled out
  // first.
  if (result.stamps.size() != now.stamps.size()) return false;
  DuplicateRequestKey a = result, b = now;
  a.node_count = b.node_count = 0;
  for (size_t i = 0; i < a.stamps.size(); ++i) {
    a.stamps[i].revision = b.stamps[i].revision = 0;
    a.stamps[i].content_observations = b.stamps[i].content_observations = 0;
  }
  // A result found at revision 7 still fits a view at revision 9, provided that everything not
  // zeroed above is equal.
  return a == b;
}

}  // namespace

DuplicateGroups DuplicateSearchState::empty_result() {
  DuplicateGroups none;
  none.groups = std::make_shared<const std::vector<DuplicateGroup>>();
  none.display_order = std::make_shared<const std::vector<size_t>>();
  none.ids = std::make_shared<const std::vector<uint64_t>>();
  return none;
}

void DuplicateSearchState::reset() {
  std::lock_guard lock(mutex);
  // A running search is not stopped here. Its pending_generation no longer matches, so
  // step_duplicate_search discards what it delivers.
  ++generation;
  stored_key.reset();
  stored_at.reset();
  retry_at.reset();
  result = empty_result();
}

DuplicateGroups DuplicateSearchState::groups() const {
  std::lock_guard lock(mutex);
  return result;
}

bool DuplicateSearchState::answer_awaited() const {
  std::lock_guard lock(mutex);
  // False once a result is stored, even while a newer search runs, because there is already
  // something to show.
  return !stored_key && (pending || retry_at);
}

DuplicateRequestKey duplicate_request_key(const ViewFrame& frame, const RenderContext& context) {
  const bool content = context.duplicate_strategy == DuplicateStrategy::Content;
  DuplicateRequestKey key;
  key.view_text = frame.primary_root_path;
  for (const SourceSnapshot& source : frame.sources) {
    const Snapshot& s = *source.snapshot;
    // The content revision is 0 for other strategies, so hashing progress does not make their
    // results look outdated.
    key.stamps.push_back({s.epoch(), s.mutation_count(), source.source, content ? s.content_revision() : 0});
  }
  // Sorted by source, so that the same sources listed in another order give an equal key.
  std::sort(key.stamps.begin(), key.stamps.end(),
            [](const DuplicateStamp& a, const DuplicateStamp& b) { return a.source < b.source; });
  key.node_count = frame.primary ? frame.primary->node_count() : 0;
  key.view_revision = frame.inputs.view_generation;
  key.source_count = frame.sources.size();
  if (content) key.content_scope = context.content_scope;
  key.direction = static_cast<uint8_t>(frame.inputs.sort_descending ? SortDirection::descending
                                                                    : SortDirection::ascending);
  key.show_hidden = frame.inputs.show_hidden;
  key.include_collapsed = frame.inputs.show_collapsed();
  key.strategy = static_cast<uint8_t>(context.duplicate_strategy);
  key.sort_column = static_cast<uint8_t>(frame.inputs.sort_column);
  return key;
}

void run_duplicate_search_on_worker(RenderContext& context, DuplicateRequest request) {
  // The repaint comes after the search has returned, so that a following frame can step again and
  // collect the answer.
  context.state.get_or_create<JobQueue>().spawn_worker(
      [request = std::move(request), repaint = context.repaint]() mutable {
        find_duplicates(std::move(request));
        repaint->request_repaint();
      });
}

void step_duplicate_search(const ViewFrame& frame, RenderContext& context, MonotonicTime now,
                           const DuplicateSearchRunner& runner) {
  DuplicateRequestKey key = duplicate_request_key(frame, context);
  DuplicateSearchState& state = duplicate_search_state(context);
  std::unique_lock lock(state.mutex);

  // At most one search is pending. An empty channel means it still runs; any other receive error
  // clears the pending fields, and the code below decides anew whether to search.
  if (state.pending) {
    std::expected<DuplicateResult, RecvError> message = state.pending->try_recv();
    if (!message && message.error() == RecvError::empty) {
      lock.unlock();
      context.repaint->request_repaint_after(kPoll);
      return;
    }
    const bool current = state.pending_generation == state.generation;
    state.pending.reset();
    state.pending_cancel.reset();
    if (message && *message) {
      // An answer is kept only if no reset came in between and the view still matches apart from
      // its counters.
      if (current && same_view((*message)->key, key)) {
        state.stored_key = std::move((*message)->key);
        state.result = std::move((*message)->groups);
        state.stored_at = now;
      }
    } else if (message && current) {
      state.retry_at = now + kPoll;  // aborted: give the sources a moment
    }
  }

  if (state.stored_key) {
    if (*state.stored_key == key) return;
    // A new sort column or direction starts a search at once. Other changes wait until the result
    // is 250 ms old: stored at 1000 ms, a change seen at 1100 ms is put off, and from 1250 ms on
    // it starts a search.
    const bool major =
        state.stored_key->sort_column != key.sort_column || state.stored_key->direction != key.direction;
    const bool old = !state.stored_at || now - *state.stored_at >= kPoll;
    if (!major && !old) {
      lock.unlock();
      context.repaint->request_repaint_after(kPoll);
      return;
    }
  }
  if (state.retry_at && now < *state.retry_at) {
    lock.unlock();
    context.repaint->request_repaint_after(kPoll);
    return;
  }

  state.retry_at.reset();
  auto [sender, receiver] = make_bounded_channel<DuplicateResult>(1);
  state.pending = std::move(receiver);
  state.pending_generation = state.generation;
  // Kept beside the channel so that invalidate_content_results can tell what kind of search is
  // running before any key is stored.
  state.pending_strategy = key.strategy;
  state.pending_cancel = std::make_shared<std::atomic<bool>>(false);
  DuplicateRequest request;
  request.result_sender = std::move(sender);
  request.direction = static_cast<SortDirection>(key.direction);
  request.sort_key = search_sort_key(static_cast<TreeColumnKind>(key.sort_column));
  request.cancel = state.pending_cancel;
  request.key = std::move(key);
  // Only sources that the frame also shows are searched.
  if (context.session.snapshots)
    for (const SnapshotCollection::Entry& entry : context.session.snapshots->entries)
      if (frame.snapshot(entry.source) != nullptr) request.sources.push_back(entry);
  // The runner receives the context, through which the same state can be reached, so it must not
  // be called with the mutex held.
  lock.unlock();
  runner(context, std::move(request));
  context.repaint->request_repaint_after(kPoll);
}

DuplicateSearchState& duplicate_search_state(RenderContext& context) {
  if (!context.duplicate_search) context.duplicate_search = std::make_shared<DuplicateSearchState>();
  return *context.duplicate_search;
}

void invalidate_content_results(RenderContext& context) {
  if (!context.duplicate_search) return;
  DuplicateSearchState& state = *context.duplicate_search;
  bool content = false;
  {
    // The inner scope releases the mutex before reset() locks it again.
    std::lock_guard lock(state.mutex);
    constexpr auto by_content = static_cast<uint8_t>(DuplicateStrategy::Content);
    content = (state.stored_key && state.stored_key->strategy == by_content) ||
              (state.pending && state.pending_strategy == by_content);
  }
  if (content) state.reset();
}

void cancel_duplicate_search(RenderContext& context) {
  if (!context.duplicate_search) return;
  std::lock_guard lock(context.duplicate_search->mutex);
  // Only raises the flag. The pending channel stays, and a later step receives whatever the search
  // sends.
  if (context.duplicate_search->pending_cancel) context.duplicate_search->pending_cancel->store(true);
}

}  // namespace qv
