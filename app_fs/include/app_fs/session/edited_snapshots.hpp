#pragma once
// EditedSnapshots (a StateMap resource): the open snapshots changed since
// they were last saved, as the auto-save and the close prompt see them,
// and the state of the close sequence that asks about them before the
// window closes or snapshots are closed, unloaded or replaced.
// Completions of content hashing, classification and file operations add
// entries; the per-frame auto-save step (autosave_edited_snapshots) finds
// changes itself, saves entries when they are due and advances the close
// sequence.
//
// Interface thread only, apart from the save threads, which get their own
// copies. Entries are found by the identity of the shared snapshot, never
// by content or path; the search is linear (a handful of open snapshots).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

struct RenderContext;

struct EditedSnapshot {
  std::optional<MonotonicTime> changed_at;  // first change since the entry was made
  SnapshotHandle snapshot;
  bool hashed = false;  // content hashing changed the snapshot since then
};

// State of the close sequence. Stored nowhere; the numbers are the
// sequence's own order.
enum class CloseState : uint8_t {
  Idle = 0,              // no close sequence
  Requested = 1,         // waiting until every snapshot in scope can be read
  Asking = 2,            // the prompt is shown
  SaveThenClose = 3,     // the edited snapshots in scope are being saved
  DiscardThenClose = 4,  // the close completes without saving
  Closing = 5,           // the window close was sent, or the deferred action runs
};

// What a save thread hands back: the written file and the epoch the
// snapshot had when it was written, or the failure's text.
struct SavedSnapshotFile {
  std::string path;
  uint64_t epoch = 0;
};
using SaveResult = std::variant<SavedSnapshotFile, std::string>;

// One auto-save whose thread was started and not joined yet. The thread
// writes its result and then sets `ended`; the interface thread joins it
// only after that, so the join never waits long.
struct SaveInFlight {
  SnapshotHandle snapshot;
  std::thread thread;
  struct Slot {
    std::optional<SaveResult> result;  // none: the thread ended abnormally
    std::atomic<bool> ended{false};
  };
  std::shared_ptr<Slot> slot;
};

// The change counters of a snapshot the auto-save compares frame to frame.
struct ChangeStamp {
  uint64_t epoch = 0;
  uint64_t revision = 0;
  uint64_t classification_revision = 0;
  bool operator==(const ChangeStamp&) const = default;
};

struct EditedSnapshots {
  EditedSnapshots() = default;
  EditedSnapshots(EditedSnapshots&&) noexcept = default;
  EditedSnapshots& operator=(EditedSnapshots&&) noexcept = default;
  // Joins the save threads still running (they end on their own).
  ~EditedSnapshots();

  std::vector<EditedSnapshot> entries;  // insertion order, one per snapshot
  std::vector<SaveInFlight> saves_in_flight;  // start order
  // What the close sequence is about: none, the whole application; else
  // only these snapshots.
  std::optional<std::vector<SnapshotHandle>> close_selection;
  // The stamps seen in the previous frame, by snapshot identity (weak:
  // a closed snapshot is not kept for them).
  std::vector<std::pair<WeakSnapshotHandle, ChangeStamp>> seen_stamps;
  bool focus_save_button = false;  // the prompt focuses Save in its next frame
  CloseState close_state = CloseState::Idle;

  // The snapshot's entry; a new one (no change time, not hashed) is
  // appended when there is none. The reference lasts until the next change
  // of `entries`.
  EditedSnapshot& entry_for(const SnapshotHandle& snapshot);
  // Sets the entry's change time unless it has one (the delay runs from
  // the first change after the last save).
  void mark_changed(const SnapshotHandle& snapshot, MonotonicTime now);
  // Sets the entry's hashed flag; its change time is left alone.
  void mark_hashed(const SnapshotHandle& snapshot);
  // The entry of the snapshot, if any; appends nothing.
  const EditedSnapshot* find(const SnapshotHandle& snapshot) const;
  // Whether the snapshot is in the close sequence's scope (always, when
  // the whole application closes).
  bool in_scope(const SnapshotHandle& snapshot) const;
  bool save_in_flight(const SnapshotHandle& snapshot) const;
};

// What the window should do after the auto-save step.
struct AutosaveFrame {
  MonotonicTime now;
  bool close_requested = false;  // the window received a close request this frame
};
struct AutosaveWindowRequest {
  bool cancel_close = false;  // keep the window open this frame
  bool close = false;         // close the window
};

// The per-frame auto-save and close-sequence step: change detection,
// finished saves, pruning, the close decision, due saves (each on a save
// thread of its own), the completion of the close sequence and its
// repaints, then the deferred action of a finished sequence with a
// selection. Never waits for a lock: record_saved_snapshot_path, the one
// step that waits for its read, does so frame by frame, and the close is
// not completed while such a step (or any save of the SaveTracker) is in
// flight. Interface thread.
AutosaveWindowRequest autosave_edited_snapshots(RenderContext& context, const AutosaveFrame& frame);

// The body of a save thread: writes the snapshot as a new file into
// `folder` (none: the default snapshot folder) under its mutation gate,
// poisoned or not, and the read lock, then asks for a repaint. Blocking.
SaveResult save_edited_snapshot_worker(std::optional<std::filesystem::path> folder, SnapshotHandle snapshot,
                                       std::shared_ptr<RepaintRequester> repaint);

}  // namespace qv
