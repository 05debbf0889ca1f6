#pragma once
// Loading a snapshot file as the job "snapshot_load": the starter records
// the load as the RenderContext's current task (its progress cell is the
// load's identity), shows a "task-load" card and starts the worker
// (load_job.hpp); the completion finishes the card and, when the load is
// still the one the interface waits for and the newest of its name, puts
// the snapshot into the Session: in place of every open snapshot, or
// beside them when the load was started with `add`.

#include <memory>
#include <string>
#include <string_view>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/load_job.hpp"

namespace qv {

struct RenderContext;

struct LoadCompletion {
  std::shared_ptr<LoadProgress> progress;  // the load's identity
  TaskHandle task;
};

// The completion (see the file comment). A load whose snapshot finds no
// free source number fails its card ("No free snapshot source number") and
// leaves the open snapshots as they are.
void finish_snapshot_load(RenderContext& context, bool is_current, LoadCompletion job,
                          WorkerResult<SnapshotLoadResult> result);

// Begins a "snapshot_load" job and starts its worker. Interface thread.
void launch_snapshot_load_job(RenderContext& context, SnapshotLoadJob job);

// Starts loading the snapshot file at `path`. Without `add` the open
// snapshots are the guard's candidates (snapshot_guard.hpp). A path some save, export,
// deletion or load is busy with is refused: "Busy" in the status error
// text. Without `add`, the open snapshots close now (a running scan is
// stopped) and the file becomes the current snapshot's path; with it,
// nothing changes until the load completes. Failures reach only the card.
void start_snapshot_load(RenderContext& context, std::string path, bool add);

}  // namespace qv
