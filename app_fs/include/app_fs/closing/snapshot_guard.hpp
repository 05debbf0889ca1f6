#pragma once
// The guard every action that closes, unloads, replaces or supersedes open
// snapshots passes first, the one action deferred behind the close
// sequence, and the candidate selections the guards walk.
//
// A guarded action that finds an unsaved (or write-locked) candidate does
// not run: it is stored as the DeferredSnapshotAction, the close sequence
// starts with the candidates as its selection (EditedSnapshots), and once
// the user saved or discarded, the sequence runs the action again; it then
// passes the guard (the state is Closing) and goes through its other checks
// anew.
//
// Interface thread only. The guard only tries read locks, never waits.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/snapshot_handle.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;
struct Session;

// The one action waiting for the close sequence (a StateMap resource; at
// most one). Run once with the RenderContext, or dropped unrun.
struct DeferredSnapshotAction {
  UniqueFunction<void(RenderContext&)> run;
};

// Stores `action` as the deferred action and returns the one it replaced
// (the caller drops it without running it).
std::optional<DeferredSnapshotAction> insert_snapshot_request(RenderContext& context, DeferredSnapshotAction action);
// Takes the deferred action out, if any.
std::optional<DeferredSnapshotAction> take_deferred_action(RenderContext& context);

enum class GuardOutcome : uint8_t {
  Proceed,   // nothing unsaved, or the deferred action of a finished sequence runs
  Deferred,  // the close sequence started; the action runs again later
  Busy,      // a close sequence is under way ("Busy" in the status error text)
};

// The guard (see the file comment). In Closing it proceeds and drops
// `action`; in any other state but Idle it refuses with "common-busy"; in
// Idle the first candidate that cannot be read at once or has unsaved
// changes starts the sequence: the candidates become the selection, the
// state Requested, `action` the deferred action, a repaint is requested.
GuardOutcome guard_unsaved_snapshots(RenderContext& context, std::vector<SnapshotHandle> candidates,
                                     DeferredSnapshotAction action);

// Path equality of the candidate selections: byte-equal, or equal
// component by component (repeated separators, a trailing separator and
// "." components other than a leading one do not count).
bool candidate_paths_equal(std::string_view a, std::string_view b);

// The candidate selections, in the Session's order (empty when it holds no
// snapshot list): every open snapshot; those whose path is not
// `excluded` (every one without it); those whose path is `path`; those
// whose path is not `path`.
std::vector<SnapshotHandle> all_loaded_snapshots(const Session& session);
std::vector<SnapshotHandle> loaded_snapshots_except_path(const Session& session,
                                                         const std::optional<std::string>& excluded);
std::vector<SnapshotHandle> loaded_snapshots_with_path(const Session& session, std::string_view path);
std::vector<SnapshotHandle> loaded_snapshots_with_other_path(const Session& session, std::string_view path);

}  // namespace qv
