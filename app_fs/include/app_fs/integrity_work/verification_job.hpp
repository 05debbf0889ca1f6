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
};

struct VerificationEnd {
  Result<VerifiedRoot> result;
  std::string outcome;  // "task-completed", "task-issues", "task-cancelled" or "task-failed"
};

// Runs the whole verification; reports progress (streams settled of the
// streams to read this run), an issue line "{status}: {stream}" per record
// that is not Match or Excluded, a failure as an issue line with its
// causes, and the outcome. Errors: the baseline's validation error; the
// journal's ("Integrity audit is already in use", "Integrity journal
// belongs to another baseline" …); the state's ("Verification state
// belongs to another source" …); "Verification cycle overflow"; "Journal
// stream is absent from its baseline"; "Journal expected evidence differs
// from its baseline"; "Expected a relative normal path"; a gate error; the
// report's and the store's write errors. Unreadable streams are not errors:
// their records say why. A missing or replaced root is not one either:
// every stream is Unavailable and the report carries root_unavailable_issue.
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
