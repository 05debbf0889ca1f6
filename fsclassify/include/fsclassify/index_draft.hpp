#pragma once
// The working state of one classification pass: a copy-on-write copy of
// the snapshot's current index plus the nodes still to evaluate and the
// folders whose totals must be recomputed. A pass begins a draft, plans it
// full or incremental from the recorded changes, evaluates its nodes,
// recomputes the queued folder totals deepest first and finishes it into
// the next index.
//
// Pages and the entry table stay shared with the index the draft started
// from until the draft changes them, and are copied then, so readers of
// that index never see partial updates. A draft is owned by the pass's
// thread; every call that takes the snapshot runs under at least its read
// lock. While it lives the draft counts in the snapshot's live drafts, so
// that changes marked meanwhile are recorded for its next plan.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsclassify/pass_budget.hpp"
#include "fstree/id_map.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

class IndexDraft {
 public:
  // Starts from the snapshot's installed index when it covers no more nodes
  // than the snapshot has (planned incrementally, as far as the budget
  // allows), else from nothing (planned full). The rules are the snapshot's
  // own, else the built-in ones.
  static IndexDraft begin(const Snapshot& snapshot, const PassBudget& budget = {});

  // Moves carry the draft's count on the live drafts along; a draft that
  // is assigned over gives its own back.
  IndexDraft(IndexDraft&& other) noexcept;
  IndexDraft& operator=(IndexDraft&& other) noexcept;
  IndexDraft(const IndexDraft&) = delete;
  IndexDraft& operator=(const IndexDraft&) = delete;
  ~IndexDraft();

  // ---- Planning ---------------------------------------------------------------
  // Every node id of the snapshot is evaluated, in ascending order. Drops
  // an incremental plan under way.
  void plan_full(const Snapshot& snapshot);
  // Starts a plan of the nodes affected by the changes recorded since the
  // draft's generation and of the nodes added since, and works it until it
  // is done or the budget is spent; continue_plan() goes on with it in a
  // later hold of the lock. Falls back to plan_full when the structurally
  // changed subtrees or the seed nodes exceed the budget
  // max(65536, node count / 32).
  //
  // A plan cut by the budget plans the changes and nodes the snapshot had
  // when it started: what a writer records between its steps is left for
  // the next plan (needs_plan() says so once this one is done), and nodes
  // added meanwhile are not looked at. Nothing is evaluated while a plan is
  // under way. The budget is asked every 64 units of planning (a node
  // touched, a node added to or visited for a rule's affected nodes, an
  // affected node checked) and after each rule's affected nodes are
  // collected, so a rule reaching a large subtree is cut too.
  void plan_incremental(const Snapshot& snapshot, const PassBudget& budget = {});
  // Works on the plan under way until it is done (true) or the budget is
  // spent (false); true at once when none is under way.
  bool continue_plan(const Snapshot& snapshot, const PassBudget& budget = {});
  bool planning() const { return plan_ != nullptr; }
  // Planning work done by this draft so far, in the units the budget is
  // asked by, plus one per rule whose affected nodes were collected; for
  // measurements and tests.
  uint64_t plan_steps() const { return plan_steps_; }
  // Keeps ceil(node_count / 256) pages and describes node_count ids.
  void resize(uint64_t node_count);
  static uint64_t budget(uint64_t node_count);

  // ---- Evaluation -----------------------------------------------------------
  // The next id to evaluate: a node step cut short first, then the full
  // range, then the dirty list.
  std::optional<NodeId> next_node();
  // Evaluates the node together with its dirty ancestors (outermost first):
  // coverage from the parent, rule evaluation, page update, queueing of the
  // folder totals on the way to the root, and re-queueing of the children
  // when the node's stop status changed. The budget is asked before every
  // ancestor after the first: when it is spent the step is cut short (false)
  // and next_node() gives the node again; its evaluated ancestors are clean
  // by then, so the step goes on where it stopped.
  bool evaluate_node_step(const Snapshot& snapshot, NodeId id, const PassBudget& budget = {});
  // Empties the dirty list once every listed node was evaluated.
  void clear_dirty();
  // Recomputes the totals of the deepest queued folder; false when none is
  // queued.
  bool compute_next_folder_totals(const Snapshot& snapshot);
  // One folder's totals from its children and its own classes.
  void compute_folder_totals(const Snapshot& snapshot, NodeId folder);
  // Stores a folder's totals; nothing is written (the page stays shared)
  // when they equal the stored ones.
  void set_folder_totals(NodeId folder, std::vector<FolderClassTotal> totals);

  // ---- State ----------------------------------------------------------------------
  // Nodes evaluated plus nodes still listed: the pass's progress total.
  uint64_t remaining_work() const;
  bool node_stage_over() const {
    return !plan_ && !cut_step_ && range_next_ >= range_end_ && dirty_next_ >= dirty_.size();
  }
  // The snapshot was cleared, or shrank below what the draft covers: begin again.
  bool is_stale(const Snapshot& snapshot) const;
  // No plan is under way, and nodes were added or changes recorded since
  // the last one.
  bool needs_plan(const Snapshot& snapshot) const;
  // No work left and nothing changed since the last plan.
  bool can_commit(const Snapshot& snapshot) const;
  // Turns a draft with no work left into the index to install: class
  // totals computed, pending behaviours sorted, a new revision when
  // categories changed.
  std::shared_ptr<ClassificationIndex> finish() &&;

  uint64_t generation() const { return generation_; }
  uint64_t covered_nodes() const { return covered_nodes_; }
  uint64_t evaluated() const { return evaluated_; }
  uint64_t totals_computed() const { return totals_computed_; }
  uint64_t depth_limit() const { return depth_limit_; }
  bool categories_changed() const { return categories_changed_; }
  const std::vector<NodeId>& dirty() const { return dirty_; }
  uint32_t range_next() const { return range_next_; }
  uint32_t range_end() const { return range_end_; }
  const std::optional<std::vector<NodeId>>& pending_behaviors() const { return pending_behaviors_; }
  const ClassificationIndex::Pages& pages() const { return pages_; }
  const std::shared_ptr<const EntryTable>& entries() const { return entries_; }
  const ClassificationRules& rules() const { return *rules_; }
  bool dirty_bit(NodeId id) const;
  uint32_t entry_of(NodeId id) const;
  bool covered(NodeId id) const;
  bool incomplete(NodeId id) const;
  const std::vector<FolderClassTotal>* folder_totals(NodeId folder) const;

 private:
  IndexDraft() = default;

  IndexPage& page_for_write(NodeId id);
  EntryTable& entries_for_write();
  void set_dirty_bit(NodeId id, bool on);
  void add_dirty(NodeId id);
  bool entry_stops(uint32_t entry) const;
  bool stops_descent(NodeId id) const;
  // Covered ancestors directly above the node, counted up to `limit`.
  uint64_t covered_ancestors(const Snapshot& snapshot, NodeId id, uint64_t limit) const;
  struct IncrementalPlan;
  void touch(const Snapshot& snapshot, NodeId id, uint64_t old_covered, IdSet& seeds);
  // The stages of a plan under way; each false when the budget was spent.
  bool plan_touches(const Snapshot& snapshot, IncrementalPlan& plan, const PassBudget& budget);
  bool plan_widening(const Snapshot& snapshot, IncrementalPlan& plan, const PassBudget& budget);
  // Counts one unit of planning work; true when the budget, asked every
  // 64 units, is spent.
  bool plan_step_spends(const PassBudget& budget);
  void evaluate_rules(const Snapshot& snapshot, NodeId id);
  void queue_folder_totals(const Snapshot& snapshot, NodeId id);
  void grow_bitmaps(uint64_t node_count);

  // One count on a snapshot's live drafts, held while the draft lives.
  class DraftCount {
   public:
    DraftCount() = default;
    explicit DraftCount(std::shared_ptr<std::atomic<uint64_t>> counter);
    DraftCount(DraftCount&& other) noexcept : counter_(std::move(other.counter_)) {}
    DraftCount& operator=(DraftCount&& other) noexcept;
    ~DraftCount() { release(); }
    void release();

   private:
    std::shared_ptr<std::atomic<uint64_t>> counter_;
  };

  // The index fields.
  ClassificationIndex::Pages pages_;
  std::vector<bool> owned_pages_;  // pages this draft made or copied
  std::shared_ptr<const EntryTable> entries_;
  bool owns_entries_ = false;
  uint64_t covered_nodes_ = 0;
  std::optional<std::vector<NodeId>> pending_behaviors_;
  std::shared_ptr<const ClassificationRules> rules_;
  uint64_t generation_ = 0;
  uint64_t revision_ = 0;
  bool categories_changed_ = false;

  // The work fields.
  std::vector<NodeId> dirty_;
  std::vector<uint64_t> dirty_bits_;
  std::vector<std::vector<NodeId>> folders_by_depth_;
  std::vector<uint64_t> folders_queued_;
  IdMap<uint32_t> queued_depth_;
  DraftCount draft_count_;
  std::unique_ptr<IncrementalPlan> plan_;  // an incremental plan under way
  uint64_t plan_steps_ = 0;
  std::optional<NodeId> cut_step_;  // a node step the budget cut short
  uint32_t range_next_ = 0;
  uint32_t range_end_ = 0;
  uint64_t dirty_next_ = 0;
  uint64_t evaluated_ = 0;
  uint64_t totals_computed_ = 0;
  uint64_t depth_limit_ = 0;
  uint64_t resets_at_begin_ = 0;

  // Scratch of the node step, kept for its capacity.
  std::vector<NodeId> ancestors_;
  std::vector<uint16_t> matched_;
  std::vector<uint16_t> unknown_;
  std::vector<NodeId> collected_;
};

}  // namespace qv
