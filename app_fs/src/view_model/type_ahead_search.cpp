/*
 * Finds the row that a typed prefix leads to, either at once on the calling thread or, for larger
 * views, on a background thread whose answer a later take collects. Each find first drops the
 * search before it, so at most one is pending. A background answer counts only while the buffer,
 * focus, expansion map and view key still equal those recorded at its start; otherwise it is
 * thrown away.
 */
#include "app_fs/view_model/type_ahead_search.hpp"

#include <atomic>
#include <utility>


namespace qv {

TypeAheadSearch::Found TypeAheadSearch::find(const ViewFrame& frame, const TreeState& state,
                                             std::shared_ptr<const FlatRows<NodeKey>> rows, std::string_view buffer,
                                             std::shared_ptr<RepaintRequester> repaint) {
  drop();
  names_read_ = 0;
  // A flat list is treated as no rows at all, so the row limit below does not apply to it.
  if (rows && rows->flat) rows.reset();
  uint64_t nodes = 0;
  for (const SourceSnapshot& source : frame.sources) nodes += source.snapshot->node_count();
  if ((!rows || rows->size() <= scan_rows_) &&
      (nodes <= walk_nodes_ || !type_ahead_walks(frame, rows.get(), *state.expanded))) {
    TypeAheadMatch here(buffer, state.focused);
    visit_type_ahead_candidates(frame, rows.get(), *state.expanded,
                                [&](NodeKey key, size_t row) { return here.take(frame, key, row); });
    names_read_ = here.names_read();
    return Found{here.match(), false};
  }
  // The thread reads the rows and map in place: both are shared and never
  // changed while shared.
  const uint64_t id = next_id_++;
  auto search = [rows, expanded = state.expanded, prefix = std::string(buffer), focused = state.focused](
                    const ViewFrame& own, const std::atomic<bool>& cancel) mutable -> std::optional<Answer> {
    TypeAheadMatch match(prefix, focused);
    size_t seen = 0;
    visit_type_ahead_candidates(own, rows.get(), *expanded, [&](NodeKey key, size_t row) {
      // The flag is read at candidates 4096, 8192 and so on, which keeps the cost per candidate to
      // a counter.
      if ((++seen & 0xfff) == 0 && cancel.load(std::memory_order_relaxed)) return false;
      return match.take(own, key, row);
    });
    // A last reference to replaced rows or map ends here, not on the
    // interface thread.
    rows.reset();
    expanded.reset();
    // A walk cut short holds only a partial match, and a cancel can also fall between two of the
    // reads above, so the flag is read once more before the match counts.
    if (cancel.load()) return std::nullopt;
    return Answer{match.match()};
  };
  builds_.take_or_start(frame, id, std::move(search), std::move(repaint));
  if (builds_.running_key() == nullptr || *builds_.running_key() != id) return Found{};  // no thread
  pending_ = Pending{id, std::string(buffer), state.focused, state.expanded, tree_cache_key(frame, frame.inputs)};
  return Found{std::nullopt, true};
}

std::optional<TypeAheadSearch::Match> TypeAheadSearch::take(const ViewFrame& frame, const TreeState& state,
                                             std::string_view buffer) {
  if (!pending_) return std::nullopt;
  // The expansion map is compared by pointer; pending_ holds a reference, so a new map cannot turn
  // up at the same address.
  const bool current = pending_->buffer == buffer && pending_->focused == state.focused &&
                       pending_->expanded == state.expanded && builds_.running_key() != nullptr &&
                       *builds_.running_key() == pending_->id && pending_->view == tree_cache_key(frame, frame.inputs);
  if (!current) {
    drop();
    return std::nullopt;
  }
  // The running key was just seen to be this id, so the call only collects and passes no work to
  // start.
  std::optional<Answer> answer = builds_.take_or_start(frame, pending_->id, {}, nullptr);
  if (!answer) {
    if (!builds_.running()) drop();  // the search failed
    return std::nullopt;
  }
  drop();
  return answer->match;
}

void TypeAheadSearch::cancel() { drop(); }

void TypeAheadSearch::drop() {
  builds_.cancel_running();
  builds_.join_finished();
  if (pending_) reaper_.release(std::move(pending_->expanded));
  pending_.reset();
}

}  // namespace qv
