#pragma once
// The integrity commands and the loader, as the interface runs them: when
// create, verify and show may run, what a run starts, and the per-frame
// step that keeps the store's results loaded for the root the user looks
// at. Everything here only decides and starts work on the interface
// thread; the job bodies run on threads of the JobQueue (joined when the
// window closes) and hand their one result back through a completion
// (integrity_results.hpp says what each completion changes).
//
// The four jobs (create, verify, load the store, attach a moved root)
// exclude one another through IntegrityState::busy, set by every start
// and cleared by its completion; none starts while content work runs. The
// create and verify jobs get a task card with pause and cancel, join the
// content jobs (RenderContext::content_jobs and the ContentJobRegistry, so
// closing the window cancels and awaits them) and read through the
// application's FilesystemGate.
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/integrity_work/integrity_loading.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/task_control.hpp"

namespace qv {

struct RenderContext;
class FilesystemGate;

// The integrity commands; the numbers are their stored variant bytes.
enum class IntegrityAction : uint8_t { create = 0, verify = 1, show = 2 };

// Whether a command may run now: yes; no, without a reason shown; no, with
// the reason "integrity-unavailable-action".
enum class IntegrityAvailability : uint8_t { enabled, disabled, unavailable };

// The root of the snapshot the commands act on (the only open snapshot,
// else the active one), read without waiting: none when there is no such
// snapshot or a writer holds it.
std::optional<std::string> active_snapshot_root(const RenderContext& context);

// An integrity job runs, or content work does (a running entry of
// content_jobs).
bool integrity_busy(const RenderContext& context);

// In this order: no active root or no store location: disabled; show:
// enabled; a snapshot not acquired by scanning: disabled; busy:
// unavailable; verify: enabled only for a root with loaded results (the
// key has the root's bytes); create: unavailable while a scan runs or a
// load is current.
IntegrityAvailability integrity_availability(const RenderContext& context, IntegrityAction action);

// What a create or verify job owns of the interface: its pause and cancel
// gate, its state among the content jobs, its task card and the gate its
// reads wait on.
struct IntegrityTaskHandles {
  std::shared_ptr<TaskControl> control;
  std::shared_ptr<ContentJobState> state;
  TaskHandle task;
  std::shared_ptr<FilesystemGate> gate;
};

// Registers a running job among the content jobs and opens its task card
// (`name`: "task-integrity-create" or "task-integrity-verify"; labelled
// with the root path) with cancel and pause actions.
IntegrityTaskHandles start_integrity_task(RenderContext& context, std::string_view name, const std::string& root);

// Snapshots above this many nodes have the create command's walk over
// their nodes done on the job's thread (under a blocking read lock there),
// so that the click's frame stays short; smaller ones are walked at once.
inline constexpr uint64_t integrity_inline_walk_limit = 200'000;

// Runs a command: does nothing and answers false unless it is enabled.
// show opens the window. create walks the active snapshot for its hashing
// rules and expanded archives and starts the creation; a complete baseline
// is then attached on a job of its own and its results shown. verify
// starts the verification of the root's loaded baseline under the identity
// recorded for the root. The active snapshot is read with the interface's
// bounded read; when a writer holds it past that, the run is put off to a
// later frame (retried_step.hpp; answering true now) and decided then.
//
// Jobs are named ("integrity_create", "integrity_verify",
// "integrity_load", "integrity_reattach"; the attachment after a creation
// has no name): a completion of an older job of the same name is stale.
bool run_integrity_action(RenderContext& context, IntegrityAction action,
                          uint64_t inline_walk_limit = integrity_inline_walk_limit);

// The attach candidates: one per root with loaded results, matched by the
// identity recorded for it, else its baseline's source.
std::vector<ReattachCandidate> root_attach_candidates(const RenderContext& context);

// The per-frame step: with a store location and nothing busy, loads the
// whole store when the location differs from the one loaded; otherwise,
// when the active root changed to a root without loaded results, starts
// the job that looks for a moved root it could be (only when any root has
// results). An active snapshot a writer holds is looked at again on a
// later frame.
void integrity_loader_hook(RenderContext& context);

}  // namespace qv
