#pragma once
// The per-frame hook of content work (schedule_content_work): keeps the
// background content jobs in step with the rest of the application.
//   - Close handling: a close asked for while jobs are registered cancels
//     them all and keeps the window open; the window closes in the first
//     frame in which none runs any more.
//   - A job whose snapshot was closed is cancelled.
//   - While the automatic classification switch is on (and the window is
//     not closing), the metadata classification is offered every frame.
//   - Queued hashing-rule changes are applied once the snapshot's locks are
//     free (retried every 50 ms), unless the node changed since.
//   - A pending hashing request starts its hashing job (dropped while
//     closing); the keep-updated pass waits for the next frame.
//   - Roots the user keeps updated get a keep-updated content job once their
//     snapshot has been quiet for 0.5 s after a change, or 2.0 s after the
//     first change, and the application is idle (looked at again every
//     250 ms while a change waits). For the current snapshot the first
//     expanded archive whose members cannot be read yet is rescanned with
//     it (once per snapshot epoch).
// Nothing here waits: every snapshot lock is only tried.
//
// Interface thread only.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/content_work/content_work.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

struct RenderContext;

// A hashing rule the user set on a node, waiting for the snapshot's locks.
struct HashRuleChange {
  SnapshotHandle snapshot;
  uint64_t epoch = 0;     // the snapshot's when the change was queued
  uint64_t revision = 0;  // its mutation count then
  NodeId node = 0;
  HashingRule rule = HashingRule::Inherit;  // Inherit removes the node's rule
};

// What the scheduler last saw of a kept root.
struct KeepUpdatedEntry {
  // epoch, mutation count, content policy revision, content generation
  std::array<uint64_t, 4> stamps{};
  double first_change = 0;  // input time of the first change not yet handled
  double last_change = 0;   // of the latest change
  bool pending = false;     // a change waits for a content job
};

// The targets of the last "Hash content" item command, not yet taken by
// the hook (a StateMap resource); a second request replaces the first.
struct ContentViewState {
  std::optional<std::vector<NodeKey>> pending_hash_request;
};

// The archives of a kept root already rescanned in one snapshot epoch.
struct KeptRescans {
  uint64_t epoch = 0;
  std::set<NodeId> nodes;
};

// The scheduler's resources (a StateMap resource).
struct ContentSchedulerState {
  std::vector<HashRuleChange> hash_rule_queue;
  std::map<std::string, KeepUpdatedEntry> keep_updated;  // by root path
  std::map<std::string, KeptRescans> rescanned;          // by root path
};

// What the window does after the hook.
enum class ContentCloseAction : uint8_t {
  none = 0,
  cancel_close = 1,  // a close was asked for: the window stays open while jobs end
  close = 2,         // the last job has ended: the window closes now
};

struct ContentScheduleFrame {
  double input_time = 0;         // seconds, as the toolkit reports them
  MonotonicTime now;             // the frame's monotonic time
  bool close_requested = false;  // the user or the desktop asked the window to close
};

// Queues a hashing-rule change of a node (read lock taken, waiting); it is
// applied by the next frames.
void queue_hash_rule_change(RenderContext& context, const SnapshotHandle& snapshot, NodeId node, HashingRule rule);

// The hook (see the file comment). `setup` is handed to the keep-updated
// jobs it starts (tests).
ContentCloseAction schedule_content_work(RenderContext& context, const ContentScheduleFrame& frame,
                                         const ContentWorkSetup& setup = {});

// The folders the application writes itself, left out of every
// keep-updated pass: the snapshot folder (the portable one when set, else
// the default one) when it exists.
std::vector<std::string> content_storage_locations(const RenderContext& context);

}  // namespace qv
