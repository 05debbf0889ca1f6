#pragma once
// Content jobs: a background pass that reads and hashes the files (and
// archive members) of one or more open snapshots, so that their nodes gain
// content evidence.
//
// start_content_work (interface thread) registers the job where the views
// and the close handling see it (RenderContext::content_jobs and the
// ContentJobRegistry), opens a task card with pause and cancel, starts the
// worker on the JobQueue and queues the UI job that takes the end over.
// The worker runs run_content_pass, the same pass `qvtool hash` runs: plan,
// (kind 2) find each saved root on the volumes mounted now, seed the node
// states, the reader lanes, the statistics line, the task's outcome. It
// ticks a progress channel at most every 150 ms; once it has ended the UI
// job marks the job not running, keeps only the node states that stay
// visible (failed, unsupported, rejected) and marks the snapshots whose
// content changed as hashed in EditedSnapshots.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/content/archive_secrets.hpp"
#include "fssnap/content/content_pipeline.hpp"
#include "fstree/drive_info.hpp"

namespace qv {

struct RenderContext;

// What a content job is started for; passed to the planner as the pass mode.
namespace content_job_kind {
inline constexpr uint8_t duplicates = 0;    // finding duplicates by content
inline constexpr uint8_t keep_updated = 1;  // keeping the evidence of kept roots current
inline constexpr uint8_t hash = 2;          // the explicit hashing request
}  // namespace content_job_kind

// The task name (message id) of a job kind: "task-content-hash" for 2 and
// above, "task-content" below.
std::string_view content_task_name(uint8_t kind);

// One snapshot of a job: its slot among the open snapshots and what the
// planner reads of it. The caller fills `root_path` and `content_revision`
// from its own read of the snapshot, so that the start never waits for the
// snapshot's lock: the root names the task, and the job's end compares the
// revision to tell whether the pass changed the snapshot's content.
struct ContentWorkRequest {
  uint16_t slot = 0;
  ContentTarget target;
  std::string root_path;
  uint64_t content_revision = 0;
};

// Where a saved snapshot's content is now. For every primary target (up to
// the smaller of the target and root-path counts): a snapshot without disk
// information keeps the planned root; one whose volume has no id reads
// under its own root path; one with an id is looked for among `volumes`
// (exactly one with that id, the root below its saved mount point). Targets
// that cannot be located lose their items (counted as failed) and get the
// issue line "{root}: The saved volume is absent or ambiguous; cannot
// locate content" on the calling thread's task log. Worker thread, before
// the lanes start.
void remap_content_roots(ContentPipeline& pipeline, const std::vector<DriveInfo>& volumes);

// How the job meets the rest of the application; start_content_work fills
// it from the RenderContext. Tests may change it through the hook below.
struct ContentWorkSetup {
  size_t lanes = 0;  // 0: default_reader_lanes of the available processors
  // The mounted volumes for kind 2's remapping (called on the worker).
  // Volumes listed here carry no id, so a saved volume with one is never found.
  std::function<std::vector<DriveInfo>()> list_volumes = [] { return std::vector<DriveInfo>{}; };
  // Runs on the worker after the pass, before the task is finished (tests).
  std::function<void()> after_pass;
};

// Starts a content job (see the file comment). The requests are consumed;
// `secrets` is the store every lane reads archive members with (the
// application's, archive_secrets in shared_resources.hpp). A job without requests still runs
// and ends "task-completed" with a statistics line of zeros. Interface
// thread; the JobQueue, TaskManager, ContentJobRegistry and filesystem gate
// come from the context's StateMap (created when absent).
void start_content_work(RenderContext& context, std::vector<ContentWorkRequest> requests, uint8_t kind,
                        std::shared_ptr<ArchiveSecrets> secrets, ContentWorkSetup setup = {});

}  // namespace qv
