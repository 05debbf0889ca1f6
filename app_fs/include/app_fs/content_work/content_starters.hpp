#pragma once
// Handing content work from the interface to the background jobs, and the
// availability rules of the commands that do it.
//
// - start_content_duplicates: decides per open snapshot which files a
//   content job reads and starts it. Mode 0 (find content duplicates)
//   takes whole snapshots and builds the content scope the duplicate
//   search then keeps to; mode 2 (a hashing request) takes only the
//   targets' subtrees, whatever their hashing rules and visibility.
// - start_identify_contents: the files of every acquired snapshot go to
//   the content identification.
// - start_classify_files: an explicit metadata classification.
//
// Each starter checks its own rule (find: only in mode 0), so the menu,
// palette, toolbar and panel paths can call them directly.
//
// Interface thread only. Both wait at most 100 ms for the snapshots' read
// locks. A missed lock starts nothing in that frame: the find mode and the
// identification are put off to a later frame (retried_step.hpp) and start
// there; a hashing request answers false and stays with the scheduler,
// which asks again.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app_fs/content_work/content_work.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_collection.hpp"

namespace qv {

struct RenderContext;
struct ViewFrame;
class Snapshot;
class ContentDuplicateScope;

// The starters' modes (content_job_kind's values).
inline constexpr uint8_t content_mode_find = content_job_kind::duplicates;
inline constexpr uint8_t content_mode_hash = content_job_kind::hash;

// Why a command cannot run now: none when available, else the message id
// of the reason shown with the greyed entry.
using ContentRuleAnswer = std::optional<std::string_view>;

// Find content duplicates: "content-busy" without an open snapshot or
// while a content job of content_jobs runs.
ContentRuleAnswer find_content_duplicates_disabled_reason(const RenderContext& context);
// Identify file contents: "classification-unavailable" during a scan, an
// identification or a metadata classification, without open snapshots, or
// when none of them was acquired by scanning.
ContentRuleAnswer identify_contents_disabled_reason(const RenderContext& context);
// Classify files: as identify, but no acquired snapshot is asked for.
ContentRuleAnswer classify_files_disabled_reason(const RenderContext& context);

// What decides whether a node of one snapshot goes into a content job.
struct ContentEligibilityContext {
  const ViewFrame& frame;  // the slot's snapshot and the view switches
  uint16_t slot = 0;
  const std::vector<NodeKey>* targets = nullptr;  // none: every node of the snapshot
  uint8_t mode = content_mode_find;
};

// content_eligibility over a whole snapshot, prepared in one pass over its
// nodes (a parent's id is below its children's), so asking for every node
// costs O(node count) and one byte per node while the object lives; the
// object keeps no reference to the frame. When nothing is inherited (no
// targets, no hashing rules, current package marks) the pass is shared out
// over the oneTBB pool; the call returns when it is done.
// A node qualifies when it lies in a target's subtree (with targets), is
// not a folder, and then in mode 2 always; otherwise it must be visible
// (hidden nodes only with the show-hidden switch) and, when it is package
// content while package contents and group filters are off, the nearest
// explicit hashing rule on it or above must be include.
class ContentEligibility {
 public:
  // A context whose slot the frame does not hold qualifies no node.
  explicit ContentEligibility(const ContentEligibilityContext& context);
  // `node` below the snapshot's node count.
  bool holds(NodeId node) const;
  // Every qualifying id, ascending.
  std::vector<NodeId> eligible_nodes() const;

 private:
  // Per node: in a target, package content, nearest explicit rule, shown
  // collapsed, qualifies (only the last when nothing was inherited). Empty
  // when the frame does not hold the slot.
  std::vector<uint8_t> marks_;
};

// What one start hands to start_content_work: per open snapshot the frame
// holds (in the entries' order), its slot, snapshot, stamps, acquired flag
// (always set in mode 2) and eligible nodes; mode 2 leaves out snapshots
// without any. Mode 0 also gives the scope: every listed node with its
// snapshot's epoch. Read locks: the frame's.
struct ContentWorkPlan {
  std::vector<ContentWorkRequest> requests;
  std::shared_ptr<ContentDuplicateScope> scope;  // mode 0 only
};
ContentWorkPlan plan_content_work(const std::vector<SnapshotCollection::Entry>& entries, const ViewFrame& frame,
                                  uint8_t mode, const std::vector<NodeKey>* targets);

// The frame of the snapshot the central view shows, its locks taken within
// 100 ms; none without an open snapshot, or when a lock was missed (a
// repaint is then asked for 16 ms later).
std::shared_ptr<ViewFrame> timed_shown_frame(RenderContext& context);

// Starts the content work (see the file comment); true when a job was
// started, or (mode 0) put off to a later frame by a busy snapshot; false
// for a mode-2 request that met one. `targets` are used in mode 2 only. Mode 0 replaces the
// context's content scope, mode 2 clears it; both switch the duplicate
// strategy to content. `setup` is handed to start_content_work (tests).
bool start_content_duplicates(RenderContext& context, uint8_t mode, std::optional<std::vector<NodeKey>> targets,
                              ContentWorkSetup setup = {});

// Starts the content identification over every acquired snapshot (files
// without archive-member binding, not removed, links or
// inherited-excluded); true when started, also with no items, or put off
// because a snapshot was busy.
bool start_identify_contents(RenderContext& context, MonotonicTime now);

// Clears the classification's suppression and last end, then starts it;
// true unless classify_files_disabled_reason refuses.
bool start_classify_files(RenderContext& context, MonotonicTime now);

}  // namespace qv
