#pragma once
// The interface side of archive passwords: archives that jobs found
// protected wait in the shared ArchiveSecrets; a per-frame intake moves
// them into the ArchivePasswordState the passwords window draws, and
// applying a typed password stores it and continues the waiting work (the
// actions parked for that archive, else a scan that can now open it).
//
// Passwords never leave memory: they are not logged, shown, stored or
// recorded; an entry's typed text is wiped when the entry goes, and each
// entry keeps its text in one place (entries are never moved).
//
// Interface thread only.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/path_key.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// Overwrites the text's whole buffer before it is released.
void wipe_secret(std::string& text);

struct PendingPasswordEntry {
  explicit PendingPasswordEntry(std::string path);
  ~PendingPasswordEntry();
  PendingPasswordEntry(const PendingPasswordEntry&) = delete;
  PendingPasswordEntry& operator=(const PendingPasswordEntry&) = delete;

  std::string archive_path;
  std::string password;  // what was typed so far
  bool request_focus = false;
  // An Apply waits for a busy snapshot: it goes on by itself on a later
  // frame; a second Apply meanwhile only stores its password.
  bool apply_waiting = false;
};

// A StateMap resource: the archives the window asks for, in order of
// arrival. Entries are held by pointer so their texts never move.
struct ArchivePasswordState {
  std::vector<std::unique_ptr<PendingPasswordEntry>> entries;

  // The first entry whose path is the same path; null when none.
  PendingPasswordEntry* find(std::string_view path);
  // Removes (and wipes) every entry whose path is the same path.
  void remove(std::string_view path);
};

// Work parked until an archive's password is known (an extraction's
// retry), by archive path. A StateMap resource shared with the workers
// that park actions; take_deferred_archive_actions takes them out.
using DeferredArchiveAction = UniqueFunction<void(RenderContext&)>;
struct ExtractQueue {
  std::mutex mutex;
  std::map<std::string, std::vector<DeferredArchiveAction>, PathOrder> actions;
};
std::shared_ptr<ExtractQueue> extract_queue(RenderContext& context);

// Every frame: the archives newly waiting in ArchiveSecrets become entries
// (one per path; the first to arrive in an empty list takes the focus).
void pending_password_intake(RenderContext& context);

// Removes and returns the actions parked for `path` (empty when none).
std::vector<DeferredArchiveAction> take_deferred_archive_actions(RenderContext& context, std::string_view path);

// Stores the password for the archive, withdraws its pending request, and
// continues: the parked actions run, or else a scan starts (the archive
// file again when it is the current snapshot's root, the archive node when
// it lies inside it, else the archive as a new snapshot). The entry goes,
// its typed text wiped, once something was run or started; until then the
// text stays as typed and Apply stays available. While a scan runs: "A
// scan is already in progress" and the entry stays (its password is
// stored). The current snapshot is read with the interface's bounded
// read; when a writer holds it past that, the scan's start waits for it
// frame by frame (the entry's apply_waiting) and goes on by itself.
void apply_archive_password(RenderContext& context, std::string_view path, const std::string& password);

// Forgets the archive's entry and the actions parked for it; nothing is
// stored.
void dismiss_archive_password(RenderContext& context, std::string_view path);

}  // namespace qv
