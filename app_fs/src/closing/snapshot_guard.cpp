/*
 * Holds back an action that would drop snapshots with unsaved changes. guard_unsaved_snapshots
 * stores the action in the context and moves the shared close state from Idle to Requested;
 * autosave_edited_snapshots then saves, asks or discards, and runs the action once the state is
 * Closing. The functions at the end build the candidate lists for it. A caller may go on only
 * after Proceed.
 */
#include "app_fs/closing/snapshot_guard.hpp"

#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "fsutils/path_key.hpp"
#include "l10n/messages.hpp"

namespace qv {

std::optional<DeferredSnapshotAction> insert_snapshot_request(RenderContext& context, DeferredSnapshotAction action) {
  return context.state.insert(std::move(action));
}

// Removes the action while fetching it, so it runs at most once. The auto-save step also calls
// this just to throw the action away when the state is Idle.
std::optional<DeferredSnapshotAction> take_deferred_action(RenderContext& context) {
  return context.state.remove<DeferredSnapshotAction>();
}

namespace {

// Whether the snapshot must be asked about: it cannot be read at once (a
// writer holds it: undecided counts as unsaved) or it has unsaved changes.
bool unsaved_or_busy(const SnapshotHandle& snapshot) {
  auto read = snapshot.try_read();
  if (!read || !*read) return true;
  return (**read)->has_unsaved_changes();
}

template <class Keep>
std::vector<SnapshotHandle> select(const Session& session, Keep keep) {
  std::vector<SnapshotHandle> out;
  if (!session.snapshots) return out;
  for (const SnapshotCollection::Entry& entry : session.snapshots->entries)
    if (keep(entry)) out.push_back(entry.handle);
  return out;
}

}  // namespace

GuardOutcome guard_unsaved_snapshots(RenderContext& context, std::vector<SnapshotHandle> candidates,
                                     DeferredSnapshotAction action) {
  EditedSnapshots& edited = context.state.get_or_create<EditedSnapshots>();
  // Closing means the question is already settled, so an action that comes through here again
  // while it is being run is not deferred a second time.
  if (edited.close_state == CloseState::Closing) return GuardOutcome::Proceed;
  if (edited.close_state != CloseState::Idle) {
    context.status_error = l10n::tr("common-busy");
    return GuardOutcome::Busy;
  }
  // One unsaved or busy candidate is enough, and then the whole list becomes the selection: with
  // three candidates of which only the second is unsaved, all three are stored.
  for (const SnapshotHandle& candidate : candidates) {
    if (!unsaved_or_busy(candidate)) continue;
    edited.close_selection = std::move(candidates);
    edited.close_state = CloseState::Requested;
    insert_snapshot_request(context, std::move(action));
    context.repaint->request_repaint();
    return GuardOutcome::Deferred;
  }
  return GuardOutcome::Proceed;
}

// The selections here and the lookups in the unload code share this comparison, so both agree on
// which entry a path means.
bool candidate_paths_equal(std::string_view a, std::string_view b) { return same_path(a, b); }

std::vector<SnapshotHandle> all_loaded_snapshots(const Session& session) {
  return select(session, [](const SnapshotCollection::Entry&) { return true; });
}

// Without an excluded path every loaded snapshot is returned.
std::vector<SnapshotHandle> loaded_snapshots_except_path(const Session& session,
                                                         const std::optional<std::string>& excluded) {
  return select(session, [&](const SnapshotCollection::Entry& entry) {
    return !excluded || !candidate_paths_equal(entry.path, *excluded);
  });
}

std::vector<SnapshotHandle> loaded_snapshots_with_path(const Session& session, std::string_view path) {
  return select(session, [&](const SnapshotCollection::Entry& entry) { return candidate_paths_equal(entry.path, path); });
}

std::vector<SnapshotHandle> loaded_snapshots_with_other_path(const Session& session, std::string_view path) {
  return select(session,
                [&](const SnapshotCollection::Entry& entry) { return !candidate_paths_equal(entry.path, path); });
}

}  // namespace qv
