#pragma once
// Verification: checks a root (a folder, or an archive file scanned as a
// root) against its accepted baseline. Every stream of the baseline is read
// again in full, one after another, compared with the expected evidence,
// and the result appended to the pair's journal the moment it is known.
// Every run ends by storing an immutable audit Report and pointing the
// pair's latest record at it.
//
// Verification proceeds in cycles: a cycle verifies every entry once, and
// the entries still to do stay in the verification state, so that a run
// that is cancelled, fails or crashes leaves a cycle the next run resumes.
// A result journaled earlier in the cycle is reused without reading again
// while its file is unchanged (NativeSource equality).
//
// The pair (baseline, audit root) names the journal, the state and the
// latest record; the audit root is the recorded root when there is one,
// else the baseline's own when the root is available, else the root's
// path_source_identity. The journal's lock keeps two verifications of a
// pair apart, in this process and across processes.
//
// Threads: verify_baseline_job runs to its end on the calling thread (the
// job's own) and reports through the sink from that thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "app_fs/integrity_work/integrity_job_sink.hpp"
#include "fssnap/content/archive_secrets.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/content_reader_loop.hpp"
#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/verification_state.hpp"
#include "fssnap/content/task_control.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Texts of the job (stored in reports and journals).
inline constexpr std::string_view root_unavailable_issue =
    "Source root is unavailable or its stable identity does not match";
inline constexpr std::string_view root_unavailable_note = "Source root unavailable";
inline constexpr std::string_view root_changed_note = "Root changed during verification";
// A stream the baseline expects to read whose file (a member's archive
// file) is now one of these is Changed, with no observed evidence.
inline constexpr std::string_view replaced_by_link_note = "Replaced by a symbolic link";
inline constexpr std::string_view replaced_by_fifo_note = "Replaced by a FIFO";
inline constexpr std::string_view replaced_by_socket_note = "Replaced by a socket";
inline constexpr std::string_view replaced_by_device_note = "Replaced by a device file";

struct VerifyRequest {
  std::string store;      // the integrity store folder
  std::string root_path;  // absolute
  // The root identity recorded for this root (its attachment's), or none.
  std::optional<BaselineSource> recorded_root;
  std::shared_ptr<const Baseline> baseline;  // the root's accepted baseline; must be set
  // Application-state folders (absolute), the store among them: the fresh
  // scan does not enter them.
  std::vector<std::string> storage_locations;
  std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
  std::shared_ptr<ContentJobState> job_state;  // its running flag is cleared at the end; may be null
  std::shared_ptr<ArchiveSecrets> secrets;     // may be null
  ContentReadGate* gate = nullptr;             // none: reads wait for no other disk job
};

struct VerifiedRoot {
  VerificationState state;  // as last written
  std::shared_ptr<const Baseline> baseline;
  Report report;
  std::string report_identity;
  // One line per unreadable state or latest record the run found and moved
  // aside (set_aside_store_file) before writing a fresh one:
  // "{path}: {error}; set aside as {new path}". The run then has issues.
  std::vector<std::string> set_aside;
};

struct VerificationEnd {
  Result<VerifiedRoot> result;
  std::string outcome;  // "task-completed", "task-issues", "task-cancelled" or "task-failed"
};

// Runs the whole verification; reports progress (streams settled of the
// streams to read this run), an issue line "{status}: {stream}" per record
// that is not Match or Excluded, an issue line per file set aside, a
// failure as an issue line with its causes, and the outcome.
//
// Every error is named by the file it is about, "{path}: {error}" (see
// integrity_file_error.hpp): the baseline document for the baseline's
// validation error; the journal for its errors ("Integrity audit is
// already in use", "Integrity journal belongs to another baseline", a
// FIFO's "Not a regular file" …), for "Journal stream is absent from its
// baseline" and "Journal expected evidence differs from its baseline";
// the state for "Verification cycle overflow" and its write errors; the
// root for "Expected a relative normal path"; the stream's file for a gate
// error; the reports folder and the latest record for theirs.
//
// A state or latest record that cannot be read for what it holds or is
// (damaged, foreign, a FIFO or a link in its place) is no error: it is set
// aside (VerifiedRoot::set_aside) and the run goes on from a fresh state
// whose cycle follows every journaled one; a system error reading it (no
// permission …) is the job's error, named by the file. Unreadable streams are not errors either: their records say why. A
// missing or replaced root is not one: every stream is Unavailable and the
// report carries root_unavailable_issue.
//
// A stream whose baseline entry is not excluded and whose file (a member's
// archive file) is now a symbolic link or a special file is Changed with a
// replaced_by_* note and no observed evidence, wherever the read failed.
VerificationEnd verify_baseline_job(const VerifyRequest& request, IntegrityJobSink& sink);

// The expanded archive paths as component texts, in order; a path with no
// local form is dropped.
std::vector<std::vector<std::string>> expanded_archive_local_paths(std::span<const StoredPath> paths);

// The fresh nodes to read for `pending`, walked from its end: entries that
// are excluded or whose stream has no node are left out. An index beyond
// the entries stops the program.
std::vector<NodeId> pending_stream_nodes(std::span<const uint64_t> pending, std::span<const BaselineEntry> entries,
                                         const absl::flat_hash_map<StreamPath, NodeId>& nodes);

// Removes every index in `done` from `pending`, keeping the order of the rest.
void drop_finished_streams(std::vector<uint64_t>& pending, const absl::flat_hash_set<uint64_t>& done);

// Whether a record's status makes the run end with issues.
bool verification_status_is_issue(VerificationStatus status);

}  // namespace qv
