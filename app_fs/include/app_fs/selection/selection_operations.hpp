#pragma once
// The entry points through which views, panels and commands change the
// selection: lists of keys with an action, range clicks from an anchor,
// the requests of a table, and the purge of marks whose nodes went away.
//
// Every operation is given the frame's node lookup together with the
// snapshot generation it was built for; when that is not the current
// generation (snapshots were closed since), nothing happens. Keys that are
// empty, not loaded, beyond their node table or removed are left out.
// Nothing here reports an error. Interface thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app_fs/selection/node_lookup.hpp"
#include "app_fs/selection/selection_anchor.hpp"
#include "app_fs/selection/selection_request.hpp"
#include "app_fs/selection/selection_state.hpp"

namespace qv {

// The frame's view of the open snapshots, as the selection needs it.
struct SelectionSources {
  const NodeLookup& nodes;
  uint64_t generation = 0;  // the snapshot generation the lookup was built for
};

// The application's selection and the settings the operations read.
struct SelectionTarget {
  SelectionState& selection;
  uint64_t generation = 0;          // the current snapshot generation
  bool checkbox_selection = false;  // selection checkboxes are on
};

// Applies `action` to the keys (see SelectionAction). Toggle with
// checkboxes on follows each key's check state; with them off it deselects
// the keys marked explicitly and selects the unselected ones, leaving keys
// selected only through an ancestor alone.
void set_marks(const SelectionTarget& target, const SelectionSources& sources, std::span<const NodeKey> keys,
               SelectionAction action);

// A range click: the rows (the table's keys in display order) from the
// anchor to the clicked key become selected, laid over the marks from
// before the range began (additive) or over nothing. The anchor is the
// stored one when it is a row, else the fallback when that is a row, else
// the clicked key.
void apply_click(const SelectionTarget& target, SelectionAnchor& anchor, const SelectionSources& sources,
                 NodeKey clicked, std::optional<NodeKey> fallback,
                 const std::shared_ptr<const std::vector<NodeKey>>& rows, bool additive);

// Applies one request of a table with its rows.
void apply_selection_request(const SelectionTarget& target, SelectionAnchor& anchor, const SelectionSources& sources,
                             const SelectionRequest& request,
                             const std::shared_ptr<const std::vector<NodeKey>>& rows);

// Applies what a table reported in a frame: its requests in order, then
// the select-all, then drops the anchor's range base when asked to.
void apply_table_selection(const SelectionTarget& target, SelectionAnchor& anchor, const SelectionSources& sources,
                           const TableSelectionOutput& output);

// Once per frame, before the selection is read: when some mark names the
// empty key, a slot that is not loaded, an id beyond its node table or a
// removed node, those marks go, the rest is brought back into normal form
// and installed. Otherwise nothing changes.
void purge_selection_marks(SelectionState& selection, const NodeLookup& nodes);

}  // namespace qv
