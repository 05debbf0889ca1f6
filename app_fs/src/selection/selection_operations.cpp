/*
 * Turns clicks, ranges, toggles and select-all into new selection marks. apply_table_selection
 * replays a table's requests in order, and apply_selection_request sends each one to set_marks, to
 * apply_click or just to the anchor. The SelectionAnchor passed along keeps a range's fixed end
 * and the marks the range was laid over, so a further range click replaces the earlier range.
 * set_marks and apply_click do nothing when the target's generation differs from that of the
 * sources.
 */
#include "app_fs/selection/selection_operations.hpp"

#include <algorithm>

namespace qv {
namespace {

bool current(const SelectionTarget& target, const SelectionSources& sources) {
  return target.generation == sources.generation;
}

// The keys that name a live node, in their order.
std::vector<NodeKey> live_keys(std::span<const NodeKey> keys, const NodeLookup& nodes) {
  std::vector<NodeKey> out;
  out.reserve(keys.size());
  for (NodeKey key : keys)
    if (nodes.is_live(key)) out.push_back(key);
  return out;
}

void focus_anchor(SelectionAnchor& anchor, NodeKey key) {
  anchor.anchor = key;
  // Without a range base, the next range click starts from fresh base marks.
  anchor.range_base.reset();
}

}  // namespace

void set_marks(const SelectionTarget& target, const SelectionSources& sources, std::span<const NodeKey> keys,
               SelectionAction action) {
  if (!current(target, sources)) return;
  // A select-all hands over millions of keys that are nearly always all
  // live: copy them only when some must be left out.
  std::vector<NodeKey> filtered;
  std::span<const NodeKey> kept = keys;
  if (!std::all_of(keys.begin(), keys.end(), [&](NodeKey key) { return sources.nodes.is_live(key); })) {
    filtered = live_keys(keys, sources.nodes);
    kept = filtered;
  }
  // With no live key left, even Replace keeps the current selection and does not clear it.
  if (kept.empty()) return;
  SelectionState& selection = target.selection;
  switch (action) {
    case SelectionAction::Replace: {
      SelectionMarks none;
      // Applying to an empty mark set deselects everything outside the kept keys.
      selection.replace(marks_applied(none, kept, kMarkIncluded, sources.nodes));
      return;
    }
    case SelectionAction::Include: selection.apply_marks(kept, kMarkIncluded, sources.nodes); return;
    case SelectionAction::Exclude: selection.apply_marks(kept, kMarkExcluded, sources.nodes); return;
    case SelectionAction::Toggle:
      if (target.checkbox_selection) {
        // The value 2 lets marks_applied choose each topmost key's new mark from its check state.
        selection.apply_marks(kept, 2, sources.nodes);
        return;
      }
      std::vector<NodeKey> deselect, select;
      // All keys are sorted into the two lists before either is applied, so deselecting a folder
      // cannot change how its children are judged. A key that is included only through an ancestor
      // lands in neither list and stays as it is.
      std::shared_ptr<const SelectionMarks> marks = selection.marks;
      for (NodeKey key : kept) {
        if (marks->own_mark(key) == kMarkIncluded)
          deselect.push_back(key);
        else if (marks->effective_mark(key, sources.nodes) == kMarkExcluded)
          select.push_back(key);
      }
      selection.apply_marks(deselect, kMarkExcluded, sources.nodes);
      selection.apply_marks(select, kMarkIncluded, sources.nodes);
      return;
  }
}

void apply_click(const SelectionTarget& target, SelectionAnchor& anchor, const SelectionSources& sources,
                 NodeKey clicked, std::optional<NodeKey> fallback,
                 const std::shared_ptr<const std::vector<NodeKey>>& rows, bool additive) {
  if (!current(target, sources) || !sources.nodes.is_live(clicked)) return;
  // Positions in the table's own list; keys whose nodes went away are
  // neither anchors nor part of a range. Only the range itself is checked
  // key by key: the list can hold millions of rows.
  static const std::vector<NodeKey> no_rows;
  // A null list acts as an empty one, in which the clicked key is not found and nothing changes.
  const std::vector<NodeKey>& r = rows ? *rows : no_rows;
  auto position = [&](NodeKey key) -> std::optional<size_t> {
    if (!sources.nodes.is_live(key)) return std::nullopt;
    auto it = std::find(r.begin(), r.end(), key);
    if (it == r.end()) return std::nullopt;
    return static_cast<size_t>(it - r.begin());
  };
  std::optional<size_t> clicked_at = position(clicked);
  if (!clicked_at) return;

  std::optional<size_t> anchor_at;
  if (anchor.anchor) anchor_at = position(*anchor.anchor);
  // The stored anchor is tried first, then the fallback, then the clicked row itself, which makes
  // a range of one. The winner becomes the stored anchor.
  if (!anchor_at && fallback) anchor_at = position(*fallback);
  if (!anchor_at) anchor_at = clicked_at;
  anchor.anchor = r[*anchor_at];

  SelectionState& selection = target.selection;
  std::optional<RangeBase>& base = anchor.range_base;
  // The base is reused only if nothing has changed the selection since the last range click, the
  // mode is the same and the rows are equal. With the anchor at row 2, clicking row 5 and then row
  // 3 leaves rows 2 to 3 selected, because the second range is laid over the marks from before the
  // first.
  bool reuse = base && base->result_revision == selection.revision && base->additive == additive && base->rows &&
               (base->rows == rows || *base->rows == r);
  if (!reuse) {
    RangeBase fresh;
    fresh.rows = rows;
    if (additive) {
      fresh.base_marks = selection.marks;
      fresh.base_revision = selection.revision;
    } else {
      // A plain range starts from no marks and so replaces the selection, while an additive one
      // builds on the current marks.
      fresh.base_marks = std::make_shared<const SelectionMarks>();
      fresh.base_revision = 0;
    }
    fresh.result_revision = selection.revision;
    fresh.additive = additive;
    base = std::move(fresh);
  }

  // Both ends belong to the range, whichever way it was drawn.
  size_t lo = std::min(*clicked_at, *anchor_at), hi = std::max(*clicked_at, *anchor_at);
  std::vector<NodeKey> range;
  range.reserve(hi - lo + 1);
  for (size_t i = lo; i <= hi; ++i)
    if (sources.nodes.is_live(r[i])) range.push_back(r[i]);
  // A scratch state, so that the real selection changes once and its revision rises only if the
  // final marks differ.
  SelectionState laid{base->base_marks, base->base_revision};
  laid.replace(marks_applied(*base->base_marks, range, kMarkIncluded, sources.nodes));
  selection.replace_shared(laid.marks);
  // Records the range's own revision; otherwise the next range click would take this change for a
  // foreign one and start a new base.
  base->result_revision = selection.revision;
}

void apply_selection_request(const SelectionTarget& target, SelectionAnchor& anchor, const SelectionSources& sources,
                             const SelectionRequest& request,
                             const std::shared_ptr<const std::vector<NodeKey>>& rows) {
  switch (request.kind) {
    case SelectionRequestKind::Range:
    case SelectionRequestKind::AdditiveRange:
      apply_click(target, anchor, sources, request.key, request.fallback_anchor, rows,
                  request.kind == SelectionRequestKind::AdditiveRange);
      return;
    // Moves the anchor only; no mark changes.
    case SelectionRequestKind::Focus: focus_anchor(anchor, request.key); return;
    case SelectionRequestKind::Single:
      focus_anchor(anchor, request.key);
      set_marks(target, sources, std::span(&request.key, 1), SelectionAction::Replace);
      return;
    case SelectionRequestKind::Toggle:
      focus_anchor(anchor, request.key);
      set_marks(target, sources, std::span(&request.key, 1), SelectionAction::Toggle);
      return;
  }
}

void apply_table_selection(const SelectionTarget& target, SelectionAnchor& anchor, const SelectionSources& sources,
                           const TableSelectionOutput& output) {
  for (const SelectionRequest& request : output.requests)
    apply_selection_request(target, anchor, sources, request, output.rows);
  // Runs after the single requests, so a select-all overrides what they did.
  if (output.select_all && output.rows) set_marks(target, sources, *output.rows, SelectionAction::Replace);
  if (output.release_range) anchor.range_base.reset();
}

// Removes marks of nodes that are no longer live, then those that became redundant. If all marks
// are live, nothing is touched.
void purge_selection_marks(SelectionState& selection, const NodeLookup& nodes) {
  const MarkMap& marks = selection.marks->marks();
  bool stale = std::any_of(marks.begin(), marks.end(), [&](const auto& entry) { return !nodes.is_live(entry.first); });
  if (!stale) return;
  MarkMap kept;
  for (const auto& [key, mark] : marks)
    if (nodes.is_live(key)) kept.emplace(key, mark);
  MarkMap next;
  for (const auto& [key, mark] : kept) {
    // The nearest marked ancestor among the kept marks.
    std::optional<uint8_t> inherited;
    // The climb goes through unmarked ancestors until it meets a kept mark, the root or a broken
    // link.
    NodeKey at = key;
    while (!inherited && at.node != kRootId) {
      auto link = nodes.find(at);
      if (!link || link->parent == at.node) break;
      at.node = link->parent;
      if (auto it = kept.find(at); it != kept.end()) inherited = it->second;
    }
    // A mark stays only if it differs from what the node would inherit. An included mark below an
    // included ancestor is dropped, as is an excluded mark with no marked ancestor.
    if (inherited ? mark != *inherited : mark == kMarkIncluded) next.emplace(key, mark);
  }
  selection.replace(std::move(next));
}

}  // namespace qv
