#pragma once
// The classification state a snapshot carries: which nodes changed since the
// classification index was built, the attached index and rule set, and the
// context (platform and well-known locations) the snapshot is classified
// with. The classification engine owns the meaning of rules and indexes; the
// tree only reaches them through the small interfaces below, which the
// engine implements.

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

#include "fstree/fact_value.hpp"
#include "fstree/id_map.hpp"
#include "fstree/node.hpp"
#include "fstree/node_stats.hpp"

namespace qv {

class Snapshot;

// How far a change reaches. Stored value (saved classification state).
enum class ChangeLevel : uint8_t {
  node = 0,      // the node's own facts changed
  children = 1,  // the node itself must be re-evaluated (with its direct children)
  subtree = 2,   // the node and everything below it
};

struct ChangeRecord {
  uint64_t generation = 0;
  ChangeLevel level = ChangeLevel::node;
};

struct BehaviorFlags {
  bool collapse = false;
  bool exclude_hash = false;
  bool browse_archive = false;
};

// One exact-name rule hit: an entry of this name makes its ancestor `depth`
// levels up (the entry itself for 0) a node whose behaviour must be evaluated.
struct EntryNameHit {
  uint32_t rule = 0;
  uint64_t depth = 0;
};

// A compiled rule set as the snapshot tree uses it. Implemented by the
// classification engine; shared read-only between threads.
class ClassificationRulesView {
 public:
  virtual ~ClassificationRulesView() = default;
  // Whether some exact-name rule uses names of this length (a cheap filter).
  virtual bool admits_name_length(size_t length) const = 0;
  // Whether an entry of this name may have hits: admits_name_length, or a
  // finer filter that still never refuses a name with hits.
  virtual bool admits_name(std::string_view name) const { return admits_name_length(name.size()); }
  // Appends the hits of an entry named `name` (compared after ASCII lowercasing).
  virtual void rules_for_entry_name(std::string_view name, std::vector<EntryNameHit>& out) const = 0;
  // True when no behaviour rule can hold for a folder unless the folder's
  // own name or one of its children's names has a hit naming that rule
  // (depth 0 and 1): a folder without such hits, and without behaviour
  // flags, needs no evaluation. False when the set cannot tell.
  virtual bool behaviors_need_entry_names() const { return false; }
  // The behaviours of the rules that match the node.
  virtual BehaviorFlags behavior_of_node(const Snapshot& snapshot, NodeId node) const = 0;
  // Whether the rules that look only at a file's name and extension switch
  // archive browsing on for a file of this name. Loading a snapshot asks
  // the built-in rules once per name, from several threads at once.
  virtual bool browse_archive_by_default(std::string_view /*file_name*/) const { return false; }
  // The content probe keys of the rule set, in probe-index order; stored
  // observations are bound to them (rebind_probe_keys). Null when none.
  virtual std::shared_ptr<const std::vector<std::string>> active_probe_keys() const { return nullptr; }
  // The fingerprint of the rule document the set was compiled from. Saved
  // classifications of older versions name their rule set by it.
  virtual std::string_view rules_fingerprint() const { return {}; }
};

// A classification index as the snapshot tree uses it. Implemented by the
// classification engine; guarded by the snapshot's classification mutex.
class ClassificationIndexView {
 public:
  virtual ~ClassificationIndexView() = default;
  virtual uint64_t node_count() const = 0;
  virtual uint64_t generation() const = 0;
  virtual bool has_pending_work() const = 0;
  virtual uint64_t stamp() const = 0;
  virtual size_t heap_bytes() const = 0;

  // Class queries. Class numbers are positions in class_names(); 0xFFFF is
  // the class of unclassified nodes. An index without classes answers "no
  // class" everywhere.
  // The class names in ascending byte order (looked up by bisection).
  virtual std::span<const std::string> class_names() const { return {}; }
  // Whether the nearest classified node on the node's parent chain carries
  // the class. Callers have rejected removed and excluded nodes.
  virtual bool lookup_class(std::span<const NodeRecord> /*nodes*/, NodeId /*id*/, uint16_t /*class_number*/) const {
    return false;
  }
  // Whether the index counts the node as holding the class, following
  // inheritance up the parent chain.
  virtual bool node_has_class(uint16_t /*class_number*/, const Snapshot& /*snapshot*/, NodeId /*id*/) const {
    return false;
  }
  // Identifiers of the rules that classify the node, its own first, then
  // those it inherits from its ancestors. The views point into the index and
  // stay valid while it lives.
  virtual std::vector<std::string_view> matches_of_node(const Snapshot& /*snapshot*/, NodeId /*id*/) const {
    return {};
  }
  // The class of the node's own entry (its strongest rule's first class),
  // none when the node has no entry, its entry emits no class, or the id
  // is at or beyond node_count(). Inheritance is the caller's walk.
  virtual std::optional<uint16_t> own_class_number(NodeId /*id*/) const { return std::nullopt; }
  // The totals the index keeps for the node and class, if it keeps any.
  virtual std::optional<NodeStats> class_totals(NodeId /*id*/, uint16_t /*class_number*/) const {
    return std::nullopt;
  }
  // The allocated bytes per class id at the root ("unknown" for the
  // unclassified), or null when the index keeps none. Points into the index.
  virtual const std::map<std::string, uint64_t>* root_class_totals() const { return nullptr; }
};

// The built-in rule set, used when a snapshot has none of its own. The
// classification engine installs the provider once at start; without one
// (a tree used alone) no rules apply.
using BuiltinRulesProvider = std::shared_ptr<const ClassificationRulesView> (*)();
void set_builtin_rules_provider(BuiltinRulesProvider provider);
std::shared_ptr<const ClassificationRulesView> builtin_classification_rules();

// Content evidence of one file node as classification read it: the results
// of the content probes and the facts of project manifests, valid while the
// node keeps the size and time it was taken for.
struct ClassificationObservation {
  std::vector<uint8_t> probes;  // per probe key: 0 no, 1 unknown, 2 yes (stored values)
  std::shared_ptr<const std::vector<std::string>> probe_keys;
  uint64_t size = 0;
  int64_t modified = 0;
  // Position in `probes` of each probe of the active rule set; absent when
  // probe_keys is the rule set's own list.
  std::shared_ptr<const std::vector<uint32_t>> binding;
  std::map<std::string, FactValue> facts;
};

// Platform and well-known locations a snapshot is classified with.
struct ClassificationContext {
  static constexpr uint8_t kNoPlatform = 0xFF;
  uint8_t platform = kNoPlatform;
  std::map<std::string, std::vector<std::string>> locations;

  bool operator==(const ClassificationContext&) const = default;
};

// Per-snapshot change bookkeeping. Mutated under the snapshot's write lock;
// the index slot has a mutex of its own so that the interface can try it
// without waiting for a classification pass.
class ClassificationChanges {
 public:
  // Records a change of `node`. Always advances the generation. Records
  // only while an index is installed or an index draft is alive: without
  // either the next pass is a full one and needs no records. The node's
  // record takes the new generation and keeps the higher level. A mark
  // after an index that absorbed every record empties the map first.
  void mark(NodeId node, ChangeLevel level);
  // Forgets every record and the index and starts a new generation; a pass
  // begun before it starts over (resets() changed).
  void clear();
  // Removes the records whose generation is at most `generation` (the
  // changes an applied index reflects).
  void prune(uint64_t generation);

  // Index drafts alive for this snapshot. Shared with the drafts, which add
  // one while they live; read atomically, so a draft may be created and
  // dropped under the snapshot's read lock.
  const std::shared_ptr<std::atomic<uint64_t>>& drafts() const { return drafts_; }
  uint64_t live_drafts() const { return drafts_->load(std::memory_order_acquire); }

  uint64_t generation() const { return generation_; }
  uint64_t resets() const { return resets_; }
  const IdMap<ChangeRecord>& changes() const { return changes_; }
  IdMap<ChangeRecord>& changes() { return changes_; }

  // The index slot.
  std::mutex& index_mutex() const { return index_mutex_; }
  // Caller holds index_mutex().
  const std::shared_ptr<ClassificationIndexView>& index_locked() const { return index_; }
  void set_index_locked(std::shared_ptr<ClassificationIndexView> index) { index_ = std::move(index); }
  // Takes index_mutex() and replaces the index, releasing the previous
  // share after the mutex is given back. The slot is guarded by its own
  // mutex, so a pass may install under the snapshot's read lock.
  void install_index(std::shared_ptr<ClassificationIndexView> index) const;

  const std::shared_ptr<const ClassificationRulesView>& rules() const { return rules_; }
  void set_rules(std::shared_ptr<const ClassificationRulesView> rules) { rules_ = std::move(rules); }
  // Rules of the snapshot, else the built-in ones (may be null when none installed).
  std::shared_ptr<const ClassificationRulesView> effective_rules() const;

 private:
  IdMap<ChangeRecord> changes_;
  mutable std::mutex index_mutex_;
  mutable std::shared_ptr<ClassificationIndexView> index_;
  uint64_t generation_ = 0;
  uint64_t resets_ = 0;
  std::shared_ptr<const ClassificationRulesView> rules_;
  std::shared_ptr<std::atomic<uint64_t>> drafts_ = std::make_shared<std::atomic<uint64_t>>(0);
};

// Binds every stored observation of the snapshot to the probe keys of its
// rule set (its own, else the built-in one): an observation made with that
// very key list gets no binding; any other gets, per active key, the
// position of the same key text in its own list or 0xFFFFFFFF. Observations
// that share a key list share one binding. Needs the write lock; called
// after stored observations were read.
void rebind_probe_keys(Snapshot& snapshot);

}  // namespace qv
