#pragma once
// The classification results of one snapshot: per node the rules that
// matched it (interned in an EntryTable), whether evidence was missing and
// whether an ancestor's rule covers it, and per folder what it holds of
// each class. Built by a pass from an IndexDraft and published into the
// snapshot's index slot; immutable afterwards except for two once-only
// marks (class totals computed on first request, behaviours applied).
//
// Readers get a shared reference (Snapshot::try_classification_index) and
// may query it from any thread while they hold it, even after a newer
// index replaced it; queries that take a snapshot also need its read lock.
// Node data is found by id arithmetic; queries allocate nothing except the
// result lists. Class membership walks up the parent chain (bounded by the
// node count) with a binary search per classified ancestor.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/entry_table.hpp"
#include "fsclassify/index_page.hpp"
#include "fstree/classification_state.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

class ClassificationRules;
struct Rule;

// One rule that applies to a node: its own match, or a subtree rule of an
// ancestor.
struct RuleMatch {
  const Rule* rule = nullptr;  // in the index's rule set
  uint16_t rule_number = 0;
  NodeId source = 0;  // the node whose entry holds the rule
};

// Allocated bytes per class id at the root; "unknown" for the unclassified.
using ClassTotals = std::map<std::string, uint64_t>;

class ClassificationIndex final : public ClassificationIndexView {
 public:
  using Pages = std::vector<std::shared_ptr<const IndexPage>>;

  struct Parts {
    Pages pages;
    std::shared_ptr<const EntryTable> entries;
    uint64_t covered_nodes = 0;
    std::optional<std::vector<NodeId>> pending_behaviors;
    std::shared_ptr<const ClassificationRules> rules;
    uint64_t generation = 0;
    uint64_t revision = 0;
    bool categories_changed = false;
    bool behaviors_applied = false;
  };
  explicit ClassificationIndex(Parts parts);

  // ---- Layout ---------------------------------------------------------------
  const Pages& pages() const { return pages_; }
  const EntryTable& entries() const { return *entries_; }
  const std::shared_ptr<const EntryTable>& shared_entries() const { return entries_; }
  // The index describes node ids below this; other ids have no data.
  uint64_t covered_nodes() const { return covered_nodes_; }
  // Nodes whose behaviour flags the pass still applies; none: every node.
  const std::optional<std::vector<NodeId>>& pending_behaviors() const { return pending_behaviors_; }
  const std::shared_ptr<const ClassificationRules>& rules() const { return rules_; }
  // The change generation the index reflects.
  uint64_t generation() const override { return generation_; }
  // Changes whenever a pass changed some node's classes (0: never built).
  uint64_t revision() const { return revision_; }
  bool categories_changed() const { return categories_changed_; }
  bool behaviors_applied() const;
  // Once, by the pass that applied the flags (snapshot write lock held).
  void set_behaviors_applied();

  // Per node; 0 / false for ids at or above covered_nodes.
  uint32_t entry_of(NodeId id) const;
  bool incomplete(NodeId id) const;
  bool covered(NodeId id) const;
  // The folder's totals (ascending class number), or null when it has none.
  const std::vector<FolderClassTotal>* folder_totals(NodeId folder) const;

  // ---- Application -------------------------------------------------------------
  // Writes the node's collapse and exclude-hash bits (and, on a file, the
  // browse-archive bit) from the rules of its own entry; a covered node is
  // left alone. `changed` becomes true when the exclude-hash bit flips.
  // Needs the snapshot's write lock.
  void apply_behaviors_to_node(Snapshot& snapshot, NodeId id, bool& changed) const;

  // ---- Queries --------------------------------------------------------------------
  // Class number C: whether C is in the classes of the node's entry or of
  // any ancestor's (all of them, whatever the rules' scope). Unknown
  // (0xFFFF): no classes on the chain, and for a folder its totals are
  // the unknown record alone. `id` must be below nodes.size().
  bool lookup_class(std::span<const NodeRecord> nodes, NodeId id, uint16_t class_number) const override;
  // lookup_class widened by folder totals: a folder has every class some
  // content below it has. False for invalid, removed and excluded nodes.
  bool node_has_class(uint16_t class_number, const Snapshot& snapshot, NodeId id) const override;
  // The rules that apply to the node, own and inherited (subtree scope),
  // ordered by evidence (declared, contextual, heuristic), the node's own
  // before inherited ones, then rule number; nearer sources first among
  // equals. Empty for invalid, removed and excluded nodes. Replaces `out`.
  void matches_of_node(const Snapshot& snapshot, NodeId id, std::vector<RuleMatch>& out) const;
  // The same rules by id.
  std::vector<std::string_view> matches_of_node(const Snapshot& snapshot, NodeId id) const override;
  // The folder's record for one class, if it has one.
  std::optional<FolderClassTotal> folder_total(NodeId folder, uint16_t class_number) const;
  // The root's allocated bytes per class id, computed on the first call
  // (concurrent first callers wait for it) and kept.
  const ClassTotals& class_totals() const;
  const ClassTotals* root_class_totals() const override { return &class_totals(); }

  // ---- ClassificationIndexView ---------------------------------------------------------
  uint64_t node_count() const override { return covered_nodes_; }
  // True until the class totals are computed; a pass computes them before
  // it publishes the index.
  bool has_pending_work() const override;
  uint64_t stamp() const override { return revision_; }
  size_t heap_bytes() const override;
  std::span<const std::string> class_names() const override;
  std::optional<uint16_t> own_class_number(NodeId id) const override;

 private:
  const IndexPage* page(NodeId id) const;
  // The entry's class list, or null for no entry / beyond the index.
  const std::vector<uint16_t>* classes_of(NodeId id) const;

  Pages pages_;
  std::shared_ptr<const EntryTable> entries_;
  uint64_t covered_nodes_ = 0;
  std::optional<std::vector<NodeId>> pending_behaviors_;
  std::shared_ptr<const ClassificationRules> rules_;
  uint64_t generation_ = 0;
  uint64_t revision_ = 0;
  bool categories_changed_ = false;
  std::atomic<bool> behaviors_applied_{false};
  mutable std::once_flag class_totals_once_;
  mutable ClassTotals class_totals_;
  mutable std::atomic<bool> class_totals_ready_{false};
};

// The next value of the process-wide revision counter (1 first).
uint64_t next_classification_revision();

}  // namespace qv
