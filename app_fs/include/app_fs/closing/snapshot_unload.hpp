#pragma once
// Taking open snapshots out of the view: unloading the one with a given
// file path, showing one path's snapshot in place of all the others, and
// closing them all (the command close_snapshot). Each passes the guard of
// snapshot_guard.hpp first, so unsaved snapshots go through the close
// sequence before they are dropped. Paths compare as the candidate
// selections do.
//
// Interface thread only.

#include <string>

namespace qv {

struct RenderContext;

// Unloads the first open snapshot whose path is `path` (nothing when none
// is). When it was the current one, the next current snapshot's path and
// root are shown and a running scan stops; otherwise the views rebuild and
// the selection empties. The last one leaves the Session without a
// snapshot list (the welcome state).
void unload_snapshot_by_path(RenderContext& context, std::string path);

// Makes the snapshot of `path` the only one shown: when open, every other
// one is dropped and it goes back under source 0 (every source-keyed view
// state is cleared first, so no key of a dropped snapshot names it); when
// not open, it is loaded in replace mode. "Busy" when a load or save works
// on the path.
void replace_loaded_snapshot(RenderContext& context, std::string path);

// Closes every open snapshot and returns to the welcome state.
void close_all_snapshots(RenderContext& context);

// Clears the view state keyed by source numbers: focus, duplicates focus,
// view root, chart focus, expanded rows, selection and anchors, the pending
// remove-and-ignore. Used wherever source numbers start over.
void clear_source_keyed_state(RenderContext& context);

}  // namespace qv
