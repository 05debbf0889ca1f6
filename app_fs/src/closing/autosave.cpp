// The per-frame auto-save and close-sequence step, and the save threads.
#include <chrono>
#include <exception>
#include <utility>

#include "app_fs/closing/snapshot_guard.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_save.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fsutils/log.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Any value but TenMinutes gives 60 seconds, Never included, so a caller has to rule out Never
// itself, as the due test in autosave_edited_snapshots does.
std::chrono::seconds autosave_delay(AfterUpdates after) {
  return after == AfterUpdates::TenMinutes ? std::chrono::seconds(600) : std::chrono::seconds(60);
}

// Idle and Closing are left out. In the four states listed, a window close stops the running scan,
// and a close that cannot complete in this frame is held back.
bool is_sequence(CloseState s) {
  return s == CloseState::Requested || s == CloseState::Asking || s == CloseState::SaveThenClose ||
         s == CloseState::DiscardThenClose;
}

// A read attempt that never waits: none when a writer holds the lock (or
// the snapshot is poisoned: it cannot be read either).
template <class F>
bool with_try_read(const SnapshotHandle& snapshot, F&& body) {
  auto read = snapshot.try_read();
  if (!read || !*read) return false;
  body(***read);
  return true;
}

// Still unsaved, or undecided because a writer holds it.
bool keeps_entry(const SnapshotHandle& snapshot) {
  // Starts as true because the lambda does not run when the read attempt fails; a poisoned
  // snapshot therefore keeps its entry as well.
  bool unsaved = true;
  with_try_read(snapshot, [&](const Snapshot& s) { unsaved = s.has_unsaved_changes(); });
  return unsaved;
}

// Finds edits by comparing each snapshot's stamp with the one kept from the previous frame.
// seen_stamps is rebuilt on every call, so closed snapshots drop out of it. A paused call leaves
// it empty, and the first call after the pause then only records new starting stamps instead of
// reporting what the scan or load changed.
void detect_changes(EditedSnapshots& edited, const std::vector<SnapshotHandle>& loaded, bool paused,
                    MonotonicTime now) {
  std::vector<std::pair<WeakSnapshotHandle, ChangeStamp>> previous = std::move(edited.seen_stamps);
  edited.seen_stamps.clear();
  if (paused || loaded.empty()) return;
  for (const SnapshotHandle& handle : loaded) {
    const ChangeStamp* before = nullptr;
    for (const auto& [weak, stamp] : previous)
      if (weak.refers_to(handle)) {
        before = &stamp;
        break;
      }
    ChangeStamp current;
    bool unsaved = false;
    if (!with_try_read(handle, [&](const Snapshot& s) {
          current = {s.epoch(), s.mutation_count(), s.classification().generation()};
          unsaved = s.has_unsaved_changes();
        })) {
      // The old stamp is carried over while a writer holds the snapshot, so the writer's change
      // still shows as a difference once the snapshot can be read again.
      if (before) edited.seen_stamps.emplace_back(handle.downgrade(), *before);
      continue;
    }
    // Revisions are compared only within one epoch: revision 5 then 6 in the same epoch is an edit
    // if the snapshot is unsaved, while a new epoch just sets a new starting stamp.
    if (before && before->epoch == current.epoch &&
        (before->revision != current.revision || before->classification_revision != current.classification_revision) &&
        unsaved)
      edited.mark_changed(handle, now);
    edited.seen_stamps.emplace_back(handle.downgrade(), current);
  }
}

// Runs the worker on its own thread and files the save under saves_in_flight. The slot is shared
// by the thread and the entry, so the result stays reachable after the entry has been moved
// between vectors. The thread has to be joined before its SaveInFlight is destroyed, which the
// finished-saves step does.
void start_save(EditedSnapshots& edited, const SnapshotHandle& snapshot,
                const std::optional<std::filesystem::path>& folder, const std::shared_ptr<RepaintRequester>& repaint) {
  SaveInFlight save;
  save.snapshot = snapshot;
  save.slot = std::make_shared<SaveInFlight::Slot>();
  save.thread = std::thread([slot = save.slot, folder, snapshot, repaint]() mutable {
    try {
      slot->result = save_edited_snapshot_worker(std::move(folder), std::move(snapshot), repaint);
    } catch (...) {
      // An exception leaving a thread function would end the process. The empty result is turned
      // into a failure text when the save is collected.
      slot->result.reset();
    }
    // Stored last and with release order: a frame that loads ended with acquire order and sees
    // true also sees the complete result.
    slot->ended.store(true, std::memory_order_release);
    repaint->request_repaint();
  });
  edited.saves_in_flight.push_back(std::move(save));
}

}  // namespace

// Runs on the save thread and may wait for locks. It returns either the written path with its
// epoch or an error text. The first read lock serves only to fetch the gate and is released before
// the gate is locked, so the order is gate first, then snapshot, as in try_apply of the content
// scheduler.
SaveResult save_edited_snapshot_worker(std::optional<std::filesystem::path> folder, SnapshotHandle snapshot,
                                       std::shared_ptr<RepaintRequester> repaint) {
  SaveResult result = std::string();
  std::shared_ptr<MutationGate> gate;
  if (auto read = snapshot.read(); read) {
    gate = snapshot.mutation_gate();
  } else {
    result = read.error().text();
  }
  if (gate) {
    // The save only reads the snapshot and writes a new file: a gate a
    // failed writer left poisoned does not stop it.
    MutationGate::Guard held = MutationGate::lock_ignoring_poison(gate);
    auto read = snapshot.read();
    if (!read) {
      result = read.error().text();
    } else {
      // Taken under the same read lock as the file is written from, so the epoch handed back
      // belongs to the content that was saved.
      const uint64_t epoch = (*read)->epoch();
      Result<std::filesystem::path> written = create_snapshot_file(**read, folder);
      if (written)
        result = SavedSnapshotFile{written->string(), epoch};
      else
        result = written.error().text();
    }
  }
  repaint->request_repaint();
  return result;
}

AutosaveWindowRequest autosave_edited_snapshots(RenderContext& context, const AutosaveFrame& frame) {
  AutosaveWindowRequest window;
  const MonotonicTime now = frame.now;
  // 2. The open snapshots and the folder.
  std::vector<SnapshotHandle> loaded;
  if (context.session.snapshots)
    for (const SnapshotCollection::Entry& e : context.session.snapshots->entries) loaded.push_back(e.handle);
  std::optional<std::filesystem::path> folder;
  if (context.portable_snapshot_folder) folder = std::filesystem::path(*context.portable_snapshot_folder);
  // 3.
  EditedSnapshots edited = context.state.remove<EditedSnapshots>().value_or(EditedSnapshots{});
  // 4.
  if (edited.close_state == CloseState::Closing && !edited.close_selection && !frame.close_requested)
    edited.close_state = CloseState::Idle;
  else if (frame.close_requested && edited.close_state == CloseState::Idle)
    edited.close_state = CloseState::Requested;
  // 5. Scans and loads fill snapshots: their changes are no edits.
  detect_changes(edited, loaded, context.session.scan_running() || context.current_task.has_value(), now);
  // 6. Quitting stops a running scan.
  if (is_sequence(edited.close_state) && !edited.close_selection && context.session.scan_cancel)
    context.session.scan_cancel->store(true, std::memory_order_release);
  // 7.
  const bool busy = context.file_operation_marker != no_file_operation || context.session.scan_running();
  // 8. Finished saves.
  {
    // Sorted into two lists first, so that saves_in_flight holds just the running saves while the
    // results are handled; save_in_flight and the empty() tests further down rely on that.
    std::vector<SaveInFlight> running;
    std::vector<SaveInFlight> finished;
    for (SaveInFlight& save : edited.saves_in_flight)
      (save.slot->ended.load(std::memory_order_acquire) ? finished : running).push_back(std::move(save));
    edited.saves_in_flight = std::move(running);
    for (SaveInFlight& save : finished) {
      // The thread has already set ended, so the join waits for little more than its last repaint
      // request.
      save.thread.join();
      SaveResult result =
          save.slot->result ? std::move(*save.slot->result) : SaveResult(std::string("snapshot save panicked"));
      if (std::string* failure = std::get_if<std::string>(&result)) {
        // A failed save puts the snapshot back among the edited ones and abandons the close
        // sequence. Since the state is now Idle, the selection and the deferred action are dropped
        // near the end of this frame.
        edited.mark_changed(save.snapshot, now);
        edited.close_state = CloseState::Idle;
        window.cancel_close = true;
        context.status_error = l10n::tr("err-save-edited-snapshot", {{"error", *failure}});
        continue;
      }
      SavedSnapshotFile& saved = std::get<SavedSnapshotFile>(result);
      record_saved_snapshot_path(context, save.snapshot, saved.epoch, std::move(saved.path));
      refresh_snapshot_file_list(context);
      // The snapshot may have been edited again around the save, or a writer may hold it now.
      // Either way it gets an entry again, with its change time set to this frame.
      if (keeps_entry(save.snapshot)) edited.mark_changed(save.snapshot, now);
    }
  }
  // 9. Prune what was saved meanwhile.
  std::erase_if(edited.entries, [](const EditedSnapshot& e) { return !keeps_entry(e.snapshot); });
  // 10. Close check.
  bool all_readable = true;
  // Looks at the snapshots themselves, since one can have unsaved changes without having an entry.
  // This is repeated during SaveThenClose, so an edit made while the saves run is picked up too.
  if ((edited.close_state == CloseState::Requested || edited.close_state == CloseState::SaveThenClose) && !busy) {
    for (const SnapshotHandle& handle : loaded) {
      if (!edited.in_scope(handle)) continue;
      bool unsaved = false;
      if (!with_try_read(handle, [&](const Snapshot& s) { unsaved = s.has_unsaved_changes(); })) {
        // One unreadable snapshot postpones both the decision below and the completion to a later
        // frame, because its changes are not known yet.
        all_readable = false;
        continue;
      }
      if (unsaved && !edited.save_in_flight(handle)) edited.entry_for(handle);
    }
    // Decides once per sequence, when all is readable and no save is running. With nothing unsaved
    // in scope it goes straight to DiscardThenClose, where there is nothing to discard; otherwise
    // on_close chooses between discarding, asking and saving.
    if (edited.close_state == CloseState::Requested && all_readable && edited.saves_in_flight.empty()) {
      bool some_in_scope = false;
      for (const EditedSnapshot& e : edited.entries) some_in_scope = some_in_scope || edited.in_scope(e.snapshot);
      edited.focus_save_button = false;
      if (!some_in_scope) {
        edited.close_state = CloseState::DiscardThenClose;
      } else if (context.auto_save.on_close == OnClose::Never) {
        edited.close_state = CloseState::DiscardThenClose;
      } else if (context.auto_save.on_close == OnClose::Ask) {
        edited.close_state = CloseState::Asking;
        edited.focus_save_button = true;
      } else {
        edited.close_state = CloseState::SaveThenClose;
      }
    }
  }
  // 11. Due saves.
  {
    // The list is taken out and rebuilt: an entry whose save starts leaves it, the others go back.
    // A failed save brings its entry back through mark_changed.
    std::vector<EditedSnapshot> pending = std::move(edited.entries);
    edited.entries.clear();
    const AutoSave& policy = context.auto_save;
    for (EditedSnapshot& entry : pending) {
      bool save = false;
      // A snapshot never gets two saves at once; an entry changed during a save waits for that
      // save to finish.
      if (!busy && !edited.save_in_flight(entry.snapshot)) {
        if (edited.close_state == CloseState::Idle) {
          // With TenMinutes, an entry changed at 100 s becomes due at 700 s. An entry without
          // changed_at is never due by time and can be saved only through the hashing policy or a
          // close.
          const bool due = policy.after_updates != AfterUpdates::Never && entry.changed_at &&
                           now >= *entry.changed_at &&
                           now - *entry.changed_at >= autosave_delay(policy.after_updates);
          save = due || (entry.hashed && policy.after_hashing);
        } else if (edited.close_state == CloseState::SaveThenClose) {
          // The delay does not count here: whatever is in scope is saved at once, and entries
          // outside the scope stay for later.
          save = edited.in_scope(entry.snapshot);
        }
      }
      if (save)
        start_save(edited, entry.snapshot, folder, context.repaint);
      else
        edited.entries.push_back(std::move(entry));
    }
  }
  // 12. Completion.
  bool entry_in_scope = false;
  for (const EditedSnapshot& e : edited.entries) entry_in_scope = entry_in_scope || edited.in_scope(e.snapshot);
  // For SaveThenClose an empty scope is not enough, since entries leave the list when their save
  // starts, not when it ends. The test below therefore also wants saves_in_flight to be empty.
  const bool may_complete =
      (edited.close_state == CloseState::SaveThenClose && !entry_in_scope) ||
      edited.close_state == CloseState::DiscardThenClose;
  // A finished save whose path is still to be recorded (its snapshot was
  // busy) keeps the window too: the path is what the next start opens.
  const SaveTracker* tracker = context.state.get<SaveTracker>();
  const bool saves_waiting = tracker && tracker->in_flight > 0;
  if (may_complete && !busy && all_readable && edited.saves_in_flight.empty() && !saves_waiting) {
    std::erase_if(edited.entries, [&](const EditedSnapshot& e) { return edited.in_scope(e.snapshot); });
    edited.close_state = CloseState::Closing;
    // With a selection the window stays open and the deferred action runs instead, at the end of
    // this function.
    if (!edited.close_selection) window.close = true;
  } else if (is_sequence(edited.close_state)) {
    window.cancel_close = true;
  }
  // 13. Repaints.
  const CloseState state = edited.close_state;
  // Finished saves, released locks and elapsed delays are noticed only when a frame runs, so
  // frames are requested while something is outstanding: every 100 ms during a sequence or save,
  // every second while entries wait for their delay.
  if (!edited.saves_in_flight.empty() || state == CloseState::Requested || state == CloseState::SaveThenClose ||
      state == CloseState::DiscardThenClose)
    context.repaint->request_repaint_after(100ms);
  else if (state == CloseState::Idle && context.auto_save.after_updates != AfterUpdates::Never &&
           !edited.entries.empty())
    context.repaint->request_repaint_after(1s);
  // 14. Back to Idle: nothing stays pending.
  if (state == CloseState::Idle) {
    edited.close_selection.reset();
    take_deferred_action(context);
  }
  // 15.
  const bool run_deferred = state == CloseState::Closing && edited.close_selection.has_value();
  // The state was taken out of the context for this frame and must be back before the action runs:
  // guard_unsaved_snapshots looks it up there and lets the action pass because it finds Closing.
  context.state.insert(std::move(edited));
  // 16. A finished sequence with a selection runs its action now.
  if (run_deferred) {
    if (std::optional<DeferredSnapshotAction> action = take_deferred_action(context)) action->run(context);
    // Looked up anew because the local object has been moved from. Going back to Idle lets the
    // guard accept the next request.
    EditedSnapshots& after = context.state.get_or_create<EditedSnapshots>();
    after.close_state = CloseState::Idle;
    after.close_selection.reset();
  }
  return window;
}

}  // namespace qv
