#pragma once
// Baseline creation: records what a root (a folder, or an archive file
// scanned as a root) holds right now as a new immutable Baseline in the
// integrity store. The root is enumerated afresh (build_integrity_inventory),
// every stream read in full, one after another, and each result appended
// to a journal and synced the moment it is known, so that a later creation
// with the same request reuses what an interrupted one already read.
//
// Before reading, the job stores a creation intent (a baseline without
// evidence) and the creation record work/create-{C}.fhi naming it; both
// stay until a complete baseline is stored. Two creations of one root
// exclude each other through work/create-{C}.lock, in this process and
// across processes, failing at once.
//
// Threads: create_baseline_job runs to its end on the calling thread (the
// job's own); it reports through the sink from that thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/integrity_work/integrity_job_sink.hpp"
#include "fssnap/content/archive_secrets.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/content_reader_loop.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/task_control.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Texts of the job (stored in baselines or shown as errors).
inline constexpr std::string_view creation_interrupted_issue =
    "Baseline creation interrupted; inventory remains incomplete";

struct BaselineCreationRequest {
  std::string root_path;  // absolute
  bool root_is_folder = true;
  std::vector<HashRuleRecord> policy_entries;  // the source snapshot's hashing rules
  // Archives shown expanded in the source snapshot, as component texts below the root.
  std::vector<std::vector<std::string>> expanded_archive_paths;
  // Application-state folders (absolute): never part of the expected contents.
  std::vector<std::string> storage_locations;
  std::string store;  // the integrity store folder
  std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
  std::shared_ptr<ContentJobState> job_state;  // its running flag is cleared at the end; may be null
  std::shared_ptr<ArchiveSecrets> secrets;     // may be null
  ContentReadGate* gate = nullptr;             // none: reads wait for no other disk job
};

struct CreatedBaseline {
  Baseline baseline;
  std::string identity;
  // No issues, and every entry excluded or with evidence: the creation
  // record is gone and the baseline may be attached.
  bool complete = false;
};

struct BaselineCreationEnd {
  Result<CreatedBaseline> result;
  std::string outcome;  // "task-completed", "task-issues", "task-cancelled" or "task-failed"
};

// Runs the whole creation; reports progress (streams handled of streams
// listed), log lines (a failure as an issue line with its causes, the
// stored baseline's path as a plain line) and the outcome, and returns the
// result with the outcome. Errors: "Baseline creation cancelled before
// enumeration completed"; the root's description errors ("Integrity root
// type changed" …); "Baseline creation is already in use"; the store's
// errors for the creation record, intent, journal and baseline; "Invalid
// baseline creation record" (a journal record not of this intent);
// "Baseline root changed during creation"; a gate error. Unreadable streams
// are not errors: their entries carry the read error's text.
BaselineCreationEnd create_baseline_job(const BaselineCreationRequest& request, IntegrityJobSink& sink);

// A baseline with no issues whose every entry is excluded or has evidence.
bool baseline_complete(const Baseline& baseline);

}  // namespace qv
