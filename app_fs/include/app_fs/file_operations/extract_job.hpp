#pragma once
// Extraction: archive members written out to real folders. One job serves
// the extract-to command and the copying of archive members: a request of
// groups (one archive each, with the members and their destinations), run
// by a worker after the filesystem gate granted it, group after group.
//
// An archive is outside input, so nothing it holds decides where a write
// goes. Every destination lies lexically below the folder the user chose;
// below that folder every component is opened from its parent's descriptor
// without following links (O_NOFOLLOW | O_DIRECTORY) and created with
// mkdirat; a file is written under a temporary name in its folder (created
// O_EXCL | O_NOFOLLOW), in chunks of at most 1 MiB, and renamed onto its
// name without replacing after its last byte. Nothing is restored but
// data: no permissions, times, owners or links.
//
// What is not written is said: a member whose path is absolute, holds ".."
// or a NUL, or names nothing is passed over, a link member is not created,
// and a member that fails (its name is taken, also by an earlier member;
// its data is damaged; its name is too long) is left out, each with an
// issue line "{archive}: …" naming the member, and the group goes on with
// the next member. A name that is not valid UTF-8 or holds a line break is
// written under its display name (fstree/replaced_name.hpp), never over
// another member.
//
// A group that needs a password (none stored, or a wrong one) loses what
// this job created for it, and that group with every later one is parked
// until the password is entered; earlier groups stay written.
//
// GUI-free: the worker body and the pure steps run in qvtool too.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/content/archive_secrets.hpp"
#include "fsutils/error.hpp"

namespace qv {

struct RenderContext;
class Snapshot;

// One member (or folder of members; the empty entry path is the whole
// archive) and the path it is written to.
struct ExtractionItem {
  std::string entry_path;  // components joined with "/", as the archive's snapshot shows them
  std::string destination;
  // The positions of entry_path's components that are display names (see
  // SelectedMember, fssnap/archive_member_path.hpp).
  std::vector<uint32_t> replaced = {};
};

struct ExtractionGroup {
  std::string archive_path;
  std::vector<ExtractionItem> items;
};

struct ExtractionRequest {
  std::string folder;  // the folder the user chose: every destination lies below it
  std::vector<ExtractionGroup> groups;
  std::string_view label = "task-extract";  // the card's title: "task-extract" or "task-copy"
  std::string detail;                       // the card's label
  uint64_t omitted = 0;                     // sources the detail leaves out
  std::shared_ptr<ArchiveSecrets> secrets;
  // Sources refused before the job (an archive not reachable by its
  // path): each an issue line of the job, nothing written for them.
  std::vector<std::string> refused = {};
};

// What the worker reports while it writes: the files written so far and
// the total to write (both across groups), and an issue line per member
// (or refused source) not written.
struct ExtractionProgress {
  std::function<void(uint64_t done, uint64_t total)> files;
  std::function<void(std::string line)> issue;
  uint64_t written = 0;  // by the groups before the current one, then by it
  uint64_t total = 0;
  uint64_t not_written = 0;  // members passed over or failed, refused sources
};

// The names extract-to uses for a node of an archive snapshot: the archive
// (the snapshot's root path), the member's path inside it ("" for the root)
// and the name the destination takes (the root: the archive's file name
// without its last extension, a name whose only dot leads kept whole).
struct ArchiveEntryNames {
  std::string archive_path;
  std::string entry_path;
  std::string entry_name;
  std::vector<uint32_t> replaced = {};  // entry_path's display names (ExtractionItem)
};
ArchiveEntryNames archive_entry_names(const Snapshot& snapshot, uint32_t node);

// The member's archive (its nearest strict ancestor that is an expanded
// archive: that node's full path) and its path inside it; none when no
// ancestor is one, and for the root. An archive whose own name, or a
// folder's above it, is a display name cannot be opened by its path:
// `unreachable` then holds Snapshot::disk_path's error.
struct ArchiveEntryPath {
  std::string archive_path;
  std::string entry_path;
  std::vector<uint32_t> replaced = {};  // entry_path's display names (ExtractionItem)
  std::optional<std::string> unreachable = {};
};
std::optional<ArchiveEntryPath> archive_entry_path(const Snapshot& snapshot, uint32_t node);

// Extracts one group below `folder`. Errors (causes after ": "), which end
// the group: "Destination outside the chosen folder: {}", "Destination
// already exists: {}" (nothing written), the reader's open error, "Failed to
// list archive entries", a password error. Members not written are issue
// lines ("{archive}: " and "Member not extracted, {why}: {member}", "Link
// member not extracted: {member}", "Failed to create extraction directory
// {path}: {why}", "Failed to create {path}: {why}", "Failed to extract
// {member}: {why}", "Member not found: {entry}"), counted in
// progress.not_written. Answers the files written.
Result<uint64_t> extract_archive_members(const std::string& folder, const ExtractionGroup& group,
                                         const ArchiveSecrets* secrets, ExtractionProgress& progress);

// The refused sources' issue lines, then the groups in order, stopping at
// the first error, whose text becomes "{archive}: {error with causes}".
// When that error asks for a password the archive's stored password is
// forgotten, the archive waits for one, and the failed group with the later
// ones comes back in `parked` (the rest of the request unchanged, without
// the refused sources).
struct ExtractionOutcome {
  uint64_t written = 0;
  std::optional<std::string> error;
  std::optional<ExtractionRequest> parked;
  uint64_t not_written = 0;  // members and sources not written, each an issue line
};
ExtractionOutcome run_extraction(const ExtractionRequest& request, ExtractionProgress& progress);

// "task-completed" when nothing went wrong and everything asked for was
// written; otherwise "task-issues" when `done` files were written, else
// "task-failed".
TaskOutcome extraction_task_outcome(const ExtractionOutcome& outcome, uint64_t done);

// The running extractions by key (the task id), a StateMap resource: the
// file-operation marker stays "extract" and a window close waits while it
// is not empty.
struct ExtractionState {
  std::set<uint64_t> running;
};

// Interface thread. Clears the status error, starts the card (no cancel),
// registers the archives (read) and destinations (write) at the filesystem
// gate, enters the key, sets the marker to "extract" when none was set, and
// starts the worker (job "extract"): it waits for the gate ("task-waiting-
// filesystem"), runs the groups with the card's progress, parks a retry in
// the ExtractQueue when a password is needed, and ends with
// finish_extract_job. Answers the key.
uint64_t start_extract_job(RenderContext& context, ExtractionRequest request);

// Interface thread, also for a job that is no longer the newest: removes
// the key; on an error logs it as an issue, else sets the count; finishes
// the card with extraction_task_outcome; resets the marker from "extract"
// once no extraction runs.
void finish_extract_job(RenderContext& context, const ExtractionOutcome& outcome, TaskHandle task, uint64_t key);

}  // namespace qv
