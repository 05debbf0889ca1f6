/*
 * Builds the next classification index from the installed one, or from nothing, in steps that a
 * budget can interrupt. A plan first marks dirty nodes: all of them, or the changed ones widened
 * to nodes whose rules look at them. Each dirty node is then evaluated after its dirty ancestors,
 * which updates its entry and queues its folder chain, and the queued folders are totalled from
 * the deepest up. Pages and the entry table are shared with the previous index and copied before
 * their first change, so readers of that index are not disturbed. finish() moves the result into a
 * new index.
 */
#include "fsclassify/index_draft.hpp"

#include <algorithm>
#include <utility>

#include "fsclassify/affected_node_collection.hpp"
#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/predicate_evaluation.hpp"
#include "fsclassify/rule_node.hpp"
#include "fsclassify/rule_selection.hpp"

namespace qv {
namespace {

// Nodes that get no classification: removed, or excluded with their folder.
constexpr uint32_t kUnclassifiable = flag::REMOVED | flag::INHERITED_EXCLUDED;

// Rounds up: 64 bits need 1 word, 65 need 2.
uint64_t words_for(uint64_t bits) { return (bits + 63) / 64; }

// Ids beyond the bitmap read as unset. assign_bit() has no such check, so grow_bitmaps() must have
// made room first.
bool test_bit(const std::vector<uint64_t>& bits, NodeId id) {
  return (id >> 6) < bits.size() && ((bits[id >> 6] >> (id & 63)) & 1);
}

void assign_bit(std::vector<uint64_t>& bits, NodeId id, bool on) {
  uint64_t mask = uint64_t{1} << (id & 63);
  bits[id >> 6] = on ? (bits[id >> 6] | mask) : (bits[id >> 6] & ~mask);
}

// Whether the predicate looks at other nodes than the one it is evaluated
// on; only those widen an incremental plan beyond its seeds.
bool looks_beyond_node(const Predicate& root) {
  // An explicit stack replaces recursion, so nesting depth does not use up the call stack. One
  // such predicate anywhere in the tree is enough.
  std::vector<const Predicate*> stack{&root};
  while (!stack.empty()) {
    const Predicate* p = stack.back();
    stack.pop_back();
    switch (p->type()) {
      case PredicateType::parent:
      case PredicateType::ancestor:
      case PredicateType::entries:
        return true;
      case PredicateType::not_:
        stack.push_back(std::get<NotPredicate>(p->node).sub.get());
        break;
      case PredicateType::all:
        for (const Predicate& q : std::get<AllPredicate>(p->node).items) stack.push_back(&q);
        break;
      case PredicateType::any:
        for (const Predicate& q : std::get<AnyPredicate>(p->node).items) stack.push_back(&q);
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

IndexDraft IndexDraft::begin(const Snapshot& snapshot, const PassBudget& budget) {
  IndexDraft d;
  d.draft_count_ = DraftCount(snapshot.classification().drafts());
  d.rules_ = active_classification_rules(snapshot);
  std::shared_ptr<ClassificationIndex> previous;
  {
    // The lock is held only to copy the pointer; the shared ownership keeps the previous index
    // alive while the draft reads from it.
    std::lock_guard lock(snapshot.classification().index_mutex());
    previous = std::dynamic_pointer_cast<ClassificationIndex>(snapshot.classification().index_locked());
  }
  // An index of more nodes than the snapshot has, or of other rules (whose
  // numbers mean nothing here), is no base for this pass.
  if (previous && (previous->covered_nodes() > snapshot.node_count() || previous->rules() != d.rules_))
    previous.reset();
  if (previous) {
    d.pages_ = previous->pages();
    // No page belongs to the draft yet, so page_for_write() copies each one before its first
    // change.
    d.owned_pages_.assign(d.pages_.size(), false);
    d.entries_ = previous->shared_entries();
    d.covered_nodes_ = previous->covered_nodes();
    d.generation_ = previous->generation();
    d.revision_ = previous->revision();
    // An empty list means that only nodes changed from here on need their flags rewritten. If the
    // previous index was never fully applied, the list stays absent, which stands for every node.
    if (previous->behaviors_applied()) d.pending_behaviors_.emplace();
  } else {
    d.entries_ = std::make_shared<EntryTable>();
    d.owns_entries_ = true;
  }
  // Kept for is_stale(), which compares it with the snapshot's later count.
  d.resets_at_begin_ = snapshot.classification().resets();
  if (previous) d.plan_incremental(snapshot, budget);
  else d.plan_full(snapshot);
  return d;
}

// Counts this draft as live until release(), which finish() calls before it builds the index.
IndexDraft::DraftCount::DraftCount(std::shared_ptr<std::atomic<uint64_t>> counter) : counter_(std::move(counter)) {
  counter_->fetch_add(1, std::memory_order_acq_rel);
}

IndexDraft::DraftCount& IndexDraft::DraftCount::operator=(DraftCount&& other) noexcept {
  if (this != &other) {
    release();
    counter_ = std::move(other.counter_);
  }
  return *this;
}

// Dropping the pointer makes a second release() do nothing, so a draft is subtracted once.
void IndexDraft::DraftCount::release() {
  if (counter_) counter_->fetch_sub(1, std::memory_order_acq_rel);
  counter_.reset();
}

// One node in 32, but at least 65536: 1,000,000 nodes give 65536, and 10,000,000 give 312500.
uint64_t IndexDraft::budget(uint64_t node_count) { return std::max<uint64_t>(65536, node_count >> 5); }

void IndexDraft::resize(uint64_t node_count) {
  // Rounds up, so a partly filled last page is included. With fewer nodes than before, surplus
  // pages are dropped first.
  const uint64_t want = (node_count + IndexPage::kNodes - 1) / IndexPage::kNodes;
  pages_.resize(std::min<uint64_t>(pages_.size(), want));
  owned_pages_.resize(pages_.size());
  // New pages share the empty page until their first change: planning a
  // full pass allocates nothing per page (it runs under the snapshot's read
  // lock), and pages that never change cost nothing.
  while (pages_.size() < want) {
    pages_.push_back(IndexPage::empty());
    owned_pages_.push_back(false);
  }
  covered_nodes_ = node_count;
}

void IndexDraft::grow_bitmaps(uint64_t node_count) {
  const uint64_t words = words_for(node_count);
  if (dirty_bits_.size() < words) dirty_bits_.resize(words, 0);
  if (folders_queued_.size() < words) folders_queued_.resize(words, 0);
}

void IndexDraft::plan_full(const Snapshot& snapshot) {
  const uint64_t n = snapshot.node_count();
  dirty_bits_.assign(words_for(n), ~uint64_t{0});
  // Clears the bits past the last node. For 70 nodes the second word keeps its low 6 bits, the
  // value 63.
  if (n % 64 != 0) dirty_bits_.back() = (uint64_t{1} << (n % 64)) - 1;
  dirty_.clear();
  dirty_next_ = 0;
  // Drops whatever an earlier plan left: its list, a cut step and the plan itself. The cleared
  // pending list makes the finished index apply behaviours to every node.
  cut_step_.reset();
  plan_.reset();
  pending_behaviors_.reset();
  resize(n);
  grow_bitmaps(n);
  categories_changed_ = true;
  // The nodes are handed out as a range of ids, so dirty_ stays free for nodes marked again during
  // the evaluation.
  range_next_ = 0;
  range_end_ = static_cast<uint32_t>(n);
  generation_ = snapshot.classification().generation();
}

// Counts the unbroken run of covered ancestors directly above the node, and stops at limit because
// callers only ask whether it is reached.
uint64_t IndexDraft::covered_ancestors(const Snapshot& snapshot, NodeId id, uint64_t limit) const {
  uint64_t count = 0;
  NodeId a = id;
  for (size_t steps = 0; steps < snapshot.node_count() && count < limit; ++steps) {
    NodeId parent = snapshot.node(a).parent;
    if (parent == a || !covered(parent)) break;
    ++count;
    a = parent;
  }
  return count;
}

void IndexDraft::add_dirty(NodeId id) {
  // The bit keeps a node from being listed twice. In a full pass it also skips nodes that the
  // range has yet to reach.
  if (test_bit(dirty_bits_, id)) return;
  assign_bit(dirty_bits_, id, true);
  dirty_.push_back(id);
}

// Sorts a changed node into one of two groups: seeds, which are widened through the predicates,
// and nodes that are merely evaluated again. Both end up dirty.
void IndexDraft::touch(const Snapshot& snapshot, NodeId id, uint64_t old_covered, IdSet& seeds) {
  const uint64_t depth = rules_->lookahead_depth();
  if (depth != ClassificationRules::kUnboundedLookahead) {
    // At least one covered ancestor is required even if the rules look no further than the node.
    // With a depth of 3, the node needs three covered ancestors in a row.
    const uint64_t limit = std::max<uint64_t>(depth, 1);
    // Too deep inside a covered subtree for any rule to look at it.
    if (covered_ancestors(snapshot, id, limit) >= limit) {
      add_dirty(id);
      return;
    }
  }
  // A live node that the draft already knew is a plain seed; it becomes dirty when the plan ends.
  const bool removed = is_removed(snapshot.flags(id));
  if (id < old_covered && !removed) {
    seeds.insert(id);
    return;
  }
  add_dirty(id);
  // Added and removed nodes need a surviving old parent to seed anything. With 100 old nodes, new
  // node 120 under node 40 seeds itself, while its own new child 121 is only dirty. A removed node
  // seeds its parent, whose contents have changed.
  NodeId parent = snapshot.node(id).parent;
  if (parent != id && parent < old_covered && !is_removed(snapshot.flags(parent))) seeds.insert(removed ? parent : id);
}

// An incremental plan between its steps. It keeps what it needs of the
// snapshot as it was when the plan began: the node count, the change
// records to plan, and the generation they reach.
struct IndexDraft::IncrementalPlan {
  enum class Stage : uint8_t { added_nodes, changes, widening };
  Stage stage = Stage::added_nodes;
  uint64_t old_covered = 0;  // nodes the draft covered before the plan
  uint64_t node_count = 0;
  uint64_t generation = 0;   // the draft's generation once the plan is done
  uint64_t next_added = 0;   // the next added node to touch
  std::vector<std::pair<NodeId, ChangeLevel>> changes;
  size_t next_change = 0;
  // Nodes below the current change still to touch; a subtree change walks
  // on into their children.
  std::vector<NodeId> walk;
  // Set for each change: whether nodes taken from walk add their own children.
  bool walk_subtree = false;
  IdSet seeds;
  std::vector<NodeId> seed_list;  // the seeds in id order, for the widening
  // The seeds plus the nodes found by widening. It is kept apart from seeds, so that one
  // predicate's finds are not widened again by the next.
  IdSet result;
  size_t next_predicate = 0;
  // The current predicate's affected nodes: collected, then checked.
  std::unique_ptr<AffectedNodeCollection> affected;
  bool affected_listed = false;
  IdSet::const_iterator next_affected;  // the next one to check, once listed
};

// Defaulted here because moving or destroying a held plan needs the full definition of
// IncrementalPlan.
IndexDraft::IndexDraft(IndexDraft&& other) noexcept = default;
IndexDraft& IndexDraft::operator=(IndexDraft&& other) noexcept = default;
IndexDraft::~IndexDraft() = default;

bool IndexDraft::plan_step_spends(const PassBudget& budget) {
  // The budget is asked only on every 64th step. The counter lives in the draft, so the rhythm
  // carries on across calls and planning stages.
  return ++plan_steps_ % 64 == 0 && budget.spent();
}

void IndexDraft::plan_incremental(const Snapshot& snapshot, const PassBudget& budget) {
  plan_.reset();
  const uint64_t old_covered = covered_nodes_;
  const uint64_t n = snapshot.node_count();
  // Change records up to this generation are already contained in the draft.
  const uint64_t base = generation_;
  const uint64_t limit_nodes = IndexDraft::budget(n);
  const uint64_t depth = rules_->lookahead_depth();
  const uint64_t covered_limit = std::max<uint64_t>(depth, 1);

  // Structurally changed subtrees larger than the budget: a full pass is
  // cheaper. The records to plan are kept: a writer may add to the map
  // between the plan's steps.
  auto plan = std::make_unique<IncrementalPlan>();
  // An upper bound, since a changed folder inside another changed folder is counted twice. With
  // 1,000,000 nodes the budget is 65536, so two changed subtrees of 40,000 nodes already lead to a
  // full pass.
  uint64_t estimate = 0;
  for (const auto& [node, record] : snapshot.classification().changes()) {
    if (record.generation <= base || node >= n) continue;
    plan->changes.emplace_back(node, record.level);
    // Only known, live subtrees not buried in a covered area add to the estimate, as the later
    // walk or the touch rules treat the others more cheaply.
    if (record.level != ChangeLevel::subtree || node >= old_covered) continue;
    if (is_removed(snapshot.flags(node))) continue;
    if (depth != ClassificationRules::kUnboundedLookahead &&
        covered_ancestors(snapshot, node, covered_limit) >= covered_limit)
      continue;
    estimate += snapshot.node(node).count;
    if (snapshot.flags(node) & flag::FOLDER) estimate += snapshot.folder_count(node);
    if (estimate > limit_nodes) {
      plan_full(snapshot);
      return;
    }
  }

  resize(n);
  grow_bitmaps(n);
  plan->old_covered = old_covered;
  plan->node_count = n;
  plan->generation = snapshot.classification().generation();
  // New nodes have the ids from old_covered up to n, so the first stage just counts through them.
  plan->next_added = old_covered;
  plan_ = std::move(plan);
  // The result can be ignored: an unfinished plan stays in plan_, and evaluate_listed_nodes()
  // continues it before it asks for nodes.
  continue_plan(snapshot, budget);
}

// Returns false when the budget ran out, with the position kept in plan_. The draft's generation
// moves forward only at the end, so an interrupted plan never passes for a finished one.
bool IndexDraft::continue_plan(const Snapshot& snapshot, const PassBudget& budget) {
  if (!plan_) return true;
  IncrementalPlan& plan = *plan_;
  if (plan.stage != IncrementalPlan::Stage::widening) {
    if (!plan_touches(snapshot, plan, budget)) return false;
    if (plan.seeds.size() > IndexDraft::budget(plan.node_count)) {
      // plan_full() frees the object that plan refers to, so plan must not be used after this
      // call.
      plan_full(snapshot);
      return true;
    }
    // The widening gets a sorted copy of the seeds, which makes its order independent of the hash
    // set.
    plan.seed_list.assign(plan.seeds.begin(), plan.seeds.end());
    std::sort(plan.seed_list.begin(), plan.seed_list.end());
    plan.result = plan.seeds;
    plan.stage = IncrementalPlan::Stage::widening;
  }
  if (!plan_widening(snapshot, plan, budget)) return false;
  std::vector<NodeId> ordered(plan.result.begin(), plan.result.end());
  // Nodes are evaluated in id order whatever order the set has.
  std::sort(ordered.begin(), ordered.end());
  for (NodeId id : ordered) add_dirty(id);
  generation_ = plan.generation;
  plan_.reset();
  return true;
}

bool IndexDraft::plan_touches(const Snapshot& snapshot, IncrementalPlan& plan, const PassBudget& budget) {
  const uint64_t n = plan.node_count;
  if (plan.stage == IncrementalPlan::Stage::added_nodes) {
    while (plan.next_added < n) {
      // The position is advanced before the budget check, so each call makes progress and no node
      // is touched twice.
      touch(snapshot, static_cast<NodeId>(plan.next_added++), plan.old_covered, plan.seeds);
      if (plan_step_spends(budget)) return false;
    }
    plan.stage = IncrementalPlan::Stage::changes;
  }
  for (;;) {
    while (!plan.walk.empty()) {
      const NodeId c = plan.walk.back();
      plan.walk.pop_back();
      // Added after the plan began: the next plan looks at it and below.
      if (c >= n) continue;
      touch(snapshot, c, plan.old_covered, plan.seeds);
      if (plan.walk_subtree)
        for (NodeId k : snapshot.children(c)) plan.walk.push_back(k);
      if (plan_step_spends(budget)) return false;
    }
    if (plan.next_change >= plan.changes.size()) return true;
    // Taken off the list before its children are walked. If the budget stops the walk, the
    // remaining children are in plan.walk and the next call starts with them.
    const auto [node, level] = plan.changes[plan.next_change++];
    touch(snapshot, node, plan.old_covered, plan.seeds);
    // A subtree change goes all the way down, a children change one level, and any other level
    // touches only the node itself. Subtrees of added nodes are not walked, because the first
    // stage touched those nodes.
    plan.walk_subtree = level == ChangeLevel::subtree;
    const auto children = snapshot.children(node);
    // Taken from the back: the children of a children change are touched
    // in their order.
    if (level == ChangeLevel::children) plan.walk.assign(children.rbegin(), children.rend());
    else if (plan.walk_subtree && node < plan.old_covered && !is_removed(snapshot.flags(node)))
      plan.walk.assign(children.begin(), children.end());
    if (plan_step_spends(budget)) return false;
  }
}

// Resumes in the middle of a predicate: affected is set while one is in progress, and
// affected_listed tells whether its nodes are still being collected or already checked.
bool IndexDraft::plan_widening(const Snapshot& snapshot, IncrementalPlan& plan, const PassBudget& budget) {
  // Widen the seeds to every node whose rule results they can change.
  const std::vector<Predicate>& predicates = rules_->predicates();
  for (; plan.next_predicate < predicates.size(); ++plan.next_predicate) {
    const Predicate& predicate = predicates[plan.next_predicate];
    // A predicate about the node alone affects the seeds only.
    if (!looks_beyond_node(predicate)) continue;
    if (!plan.affected) {
      plan.affected = std::make_unique<AffectedNodeCollection>(predicate, plan.seed_list, plan.node_count);
      plan.affected_listed = false;
    }
    if (!plan.affected_listed) {
      if (!plan.affected->run(snapshot, [&] { return plan_step_spends(budget); })) return false;
      plan.affected_listed = true;
      plan.next_affected = plan.affected->nodes().cbegin();
      // A whole collection may have been costly, so the budget is asked here directly instead of
      // waiting for the 64th step.
      ++plan_steps_;
      if (budget.spent()) return false;
    }
    // The collection's set no longer changes: its iterator stays valid
    // across holds.
    const IdSet& affected = plan.affected->nodes();
    while (plan.next_affected != affected.cend()) {
      // Advanced before the checks, so that a stop further down does not visit the same node
      // again.
      const NodeId a = *plan.next_affected++;
      if (a >= plan.node_count || plan.result.contains(a)) continue;
      if (may_hold(predicate, snapshot, a)) plan.result.insert(a);
      if (plan_step_spends(budget)) return false;
    }
    // Marks the predicate as done; the next one then builds its own collection from the same
    // seeds.
    plan.affected.reset();
  }
  return true;
}

std::optional<NodeId> IndexDraft::next_node() {
  // An interrupted chain comes first, then the range of a full pass, then single nodes. A node
  // already evaluated as another's ancestor may still be handed out, but its cleared bit makes
  // that step do nothing.
  if (cut_step_) return std::exchange(cut_step_, std::nullopt);
  if (range_next_ < range_end_) return range_next_++;
  if (dirty_next_ < dirty_.size()) return dirty_[dirty_next_++];
  return std::nullopt;
}

void IndexDraft::clear_dirty() {
  dirty_.clear();
  dirty_next_ = 0;
}

bool IndexDraft::dirty_bit(NodeId id) const { return test_bit(dirty_bits_, id); }

uint32_t IndexDraft::entry_of(NodeId id) const {
  if (id >= covered_nodes_) return 0;
  return pages_[IndexPage::page_of(id)]->entry_of[IndexPage::slot_of(id)];
}

bool IndexDraft::covered(NodeId id) const {
  if (id >= covered_nodes_) return false;
  return IndexPage::test(pages_[IndexPage::page_of(id)]->covered, IndexPage::slot_of(id));
}

bool IndexDraft::incomplete(NodeId id) const {
  if (id >= covered_nodes_) return false;
  return IndexPage::test(pages_[IndexPage::page_of(id)]->incomplete, IndexPage::slot_of(id));
}

const std::vector<FolderClassTotal>* IndexDraft::folder_totals(NodeId folder) const {
  if (folder >= covered_nodes_) return nullptr;
  const IndexPage& p = *pages_[IndexPage::page_of(folder)];
  if (p.folder_totals.empty()) return nullptr;
  auto it = p.folder_totals.find(folder);
  return it == p.folder_totals.end() ? nullptr : &it->second;
}

// Gives a page that this draft alone may change, copying it the first time. The copy replaces the
// shared pointer, so references to the old page must not be used afterwards.
IndexPage& IndexDraft::page_for_write(NodeId id) {
  if (id >= covered_nodes_) fatal("IndexDraft: node beyond the draft's pages");
  uint32_t p = IndexPage::page_of(id);
  if (!owned_pages_[p]) {
    pages_[p] = std::make_shared<IndexPage>(*pages_[p]);
    owned_pages_[p] = true;
  }
  // Made or copied by this draft: nobody else sees it before finish().
  return const_cast<IndexPage&>(*pages_[p]);
}

// Copied at most once per draft. The copy keeps all entry numbers, so pages taken over from the
// previous index still refer to the right lists.
EntryTable& IndexDraft::entries_for_write() {
  if (!owns_entries_) {
    entries_ = std::make_shared<EntryTable>(*entries_);
    owns_entries_ = true;
  }
  return const_cast<EntryTable&>(*entries_);
}

bool IndexDraft::entry_stops(uint32_t entry) const {
  if (entry == 0) return false;
  // One rule that stops descent is enough, whatever the others say.
  for (uint16_t r : entries_->rule_list(entry))
    if (rules_->rules()[r].emit.stop_descent) return true;
  return false;
}

// True if nothing below the node is to be evaluated, either because it is covered itself or
// because its own entry stops descent. This is how coverage passes down from level to level.
bool IndexDraft::stops_descent(NodeId id) const {
  return id < covered_nodes_ && (covered(id) || entry_stops(entry_of(id)));
}

void IndexDraft::evaluate_rules(const Snapshot& snapshot, NodeId id) {
  RuleNode node = node_for_rules(snapshot, id);
  if (!node.exists) return;
  // One cache serves all predicates tried on this node.
  NodePathCache paths;
  const std::vector<Predicate>& predicates = rules_->predicates();
  // Predicates are numbered like rules. A rule whose result is unknown does not match, but it
  // marks the node incomplete.
  auto evaluate = [&](size_t rule) {
    PredicateResult r = evaluate_predicate(predicates[rule], snapshot, id, node, paths);
    if (r == PredicateResult::yes) matched_.push_back(static_cast<uint16_t>(rule));
    else if (r == PredicateResult::unknown) unknown_.push_back(static_cast<uint16_t>(rule));
  };
  if (node.kind == Kind::file) {
    // Every dot after the first character starts a suffix: a.tar.gz tries
    // tar.gz, then gz.
    std::string lowered;
    const auto& by_extension = rules_->extension_rules();
    // The search starts at position 1, so .bashrc has no suffix.
    for (size_t dot = node.name.find('.', 1); dot != std::string_view::npos; dot = node.name.find('.', dot + 1)) {
      std::string_view tail = node.name.substr(dot + 1);
      bool upper = std::any_of(tail.begin(), tail.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      // Copies the suffix only when needed: Photo.JPG looks up jpg. Only ASCII letters change.
      // lowered is declared outside the loop because tail refers to its contents.
      if (upper) {
        lowered.assign(tail);
        for (char& c : lowered)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        tail = lowered;
      }
      auto it = by_extension.find(absl::string_view(tail.data(), tail.size()));
      if (it == by_extension.end()) continue;
      for (size_t rule : it->second) evaluate(rule);
    }
  }
  // These rules are not tied to a suffix and are tried on every node of the kind; for folders they
  // are the only ones.
  for (uint16_t rule : rules_->rules_without_extensions(node.kind)) evaluate(rule);
  // A rule can be reached through several suffixes. Sorting and removing repeats also gives
  // matched_ the one form under which EntryTable finds equal lists.
  for (auto* list : {&matched_, &unknown_}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
}

// Queues the node's folder, or the node itself if it is a folder, together with every ancestor not
// yet queued, since each of their totals includes it.
void IndexDraft::queue_folder_totals(const Snapshot& snapshot, NodeId id) {
  NodeId folder = (snapshot.flags(id) & flag::FOLDER) ? id : snapshot.node(id).parent;
  collected_.clear();
  uint64_t base = 0;
  NodeId cur = folder;
  for (size_t steps = 0; steps <= snapshot.node_count(); ++steps) {
    if (test_bit(folders_queued_, cur)) {
      // The ancestors of a queued folder are queued as well, so the climb can stop. Its depth plus
      // one places the outermost folder just collected.
      base = queued_depth_.at(cur) + 1;
      break;
    }
    collected_.push_back(cur);
    NodeId parent = snapshot.node(cur).parent;
    if (parent == cur) break;  // reached the root: the outermost is at depth 0
    cur = parent;
  }
  // Outermost first, each one level below the previous, so that a parent
  // is always totalled after its children (deepest lists first).
  uint64_t depth = base;
  // For a file in /a/b with nothing queued, the root gets depth 0, a 1 and b 2. A later file in
  // /a/c meets a at depth 1, so only c is added, at depth 2.
  for (auto it = collected_.rbegin(); it != collected_.rend(); ++it, ++depth) {
    assign_bit(folders_queued_, *it, true);
    queued_depth_[*it] = static_cast<uint32_t>(depth);
    if (folders_by_depth_.size() <= depth) folders_by_depth_.resize(depth + 1);
    folders_by_depth_[depth].push_back(*it);
    depth_limit_ = std::max(depth_limit_, depth + 1);
  }
}

bool IndexDraft::evaluate_node_step(const Snapshot& snapshot, NodeId id, const PassBudget& budget) {
  // Collects the unbroken run of dirty nodes from this one upwards. They are evaluated from the
  // top down, because whether a node is covered depends on its parent's final result.
  ancestors_.clear();
  NodeId cur = id;
  for (size_t steps = 0; steps <= snapshot.node_count() && cur < covered_nodes_; ++steps) {
    if (!dirty_bit(cur)) break;
    ancestors_.push_back(cur);
    NodeId parent = snapshot.node(cur).parent;
    if (parent == cur) break;
    cur = parent;
  }
  for (bool first = true; !ancestors_.empty(); first = false) {
    // A deep chain of dirty folders is cut between its nodes.
    if (!first && budget.spent()) {
      // The next call rebuilds the chain from the same node. Those already done have clear bits,
      // so it continues below them; the first node is exempt from the budget so that each call
      // achieves something.
      cut_step_ = id;
      return false;
    }
    const NodeId m = ancestors_.back();
    ancestors_.pop_back();
    // Read before anything is written, to be compared with the new state at the end.
    const bool was_stopping = stops_descent(m);
    matched_.clear();
    unknown_.clear();
    const NodeId parent = snapshot.node(m).parent;
    bool is_covered = false;
    if (parent != m && stops_descent(parent)) {
      // No rules are evaluated below a node that stops descent, so a covered node ends with entry
      // 0 and loses any earlier entry.
      is_covered = true;
    } else if (!(snapshot.flags(m) & kUnclassifiable)) {
      evaluate_rules(snapshot, m);
    }

    const IndexPage& page = *pages_[IndexPage::page_of(m)];
    const uint32_t slot = IndexPage::slot_of(m);
    // The old values are copied out because page_for_write() may replace the page they come from.
    const uint32_t old_entry = page.entry_of[slot];
    const bool old_covered = IndexPage::test(page.covered, slot);
    const bool old_incomplete = IndexPage::test(page.incomplete, slot);
    uint32_t entry = 0;
    if (!matched_.empty()) {
      // Looked up first, so a known combination of rules does not cause a copy of the shared
      // table.
      auto found = entries_->find(matched_);
      entry = found ? *found : entries_for_write().intern(matched_, *rules_);
    }
    const bool now_incomplete = !unknown_.empty();
    if (entry != old_entry || is_covered != old_covered || now_incomplete != old_incomplete) {
      // An unchanged node writes nothing, and its page stays shared with the previous index.
      IndexPage& w = page_for_write(m);
      w.entry_of[slot] = entry;
      IndexPage::assign(w.covered, slot, is_covered);
      IndexPage::assign(w.incomplete, slot, now_incomplete);
    }
    // A change of the incomplete bit alone affects neither classes nor behaviours. Without a
    // pending list all nodes get their flags anyway, so there is nothing to note.
    if (entry != old_entry || is_covered != old_covered) {
      categories_changed_ = true;
      if (pending_behaviors_) pending_behaviors_->push_back(m);
    }
    assign_bit(dirty_bits_, m, false);
    ++evaluated_;
    // Needed even if the entry is the same, as totals also sum sizes and counts that may have
    // changed in the snapshot.
    queue_folder_totals(snapshot, m);

    const bool now_stopping = is_covered || entry_stops(entry);
    if (now_stopping != was_stopping) {
      // The children's coverage may have changed with it.
      for (NodeId c : snapshot.children(m))
        if (c < covered_nodes_) add_dirty(c);
    }
  }
  return true;
}

bool IndexDraft::compute_next_folder_totals(const Snapshot& snapshot) {
  while (depth_limit_ > 0 && folders_by_depth_[depth_limit_ - 1].empty()) --depth_limit_;
  if (depth_limit_ == 0) return false;
  std::vector<NodeId>& list = folders_by_depth_[depth_limit_ - 1];
  NodeId folder = list.back();
  list.pop_back();
  // Cleared before the folder is totalled, so a later evaluation can queue it again.
  assign_bit(folders_queued_, folder, false);
  queued_depth_.erase(folder);
  compute_folder_totals(snapshot, folder);
  ++totals_computed_;
  return true;
}

// Sums the direct children, using the finished totals of child folders, and then lets the folder's
// own classes override the sums.
void IndexDraft::compute_folder_totals(const Snapshot& snapshot, NodeId folder) {
  if (covered(folder) || (snapshot.flags(folder) & kUnclassifiable)) {
    // An empty list removes the record, so a covered, removed or excluded folder adds nothing to
    // its parent.
    set_folder_totals(folder, {});
    return;
  }
  std::vector<FolderClassTotal> totals;
  // Keeps totals sorted by class number, as the binary searches here and in ClassificationIndex
  // require. The unknown number must be the highest, since it is looked for only at the end.
  auto add = [&totals](uint16_t class_number, uint64_t allocated, uint64_t size, uint32_t files, uint32_t folders) {
    auto it = std::lower_bound(totals.begin(), totals.end(), class_number,
                               [](const FolderClassTotal& t, uint16_t c) { return t.class_number < c; });
    if (it == totals.end() || it->class_number != class_number)
      it = totals.insert(it, FolderClassTotal{class_number, 0, 0, 0, 0});
    it->allocated += allocated;
    it->size += size;
    it->files += files;
    it->folders += folders;
  };
  static const std::vector<uint16_t> kUnknownOnly{kUnknownClassNumber};
  for (NodeId child : snapshot.children(folder)) {
    const uint32_t flags = snapshot.flags(child);
    if (flags & kUnclassifiable) continue;
    const NodeRecord& r = snapshot.node(child);
    if (!(flags & flag::FOLDER)) {
      uint32_t entry = entry_of(child);
      const std::vector<uint16_t>* classes = entry ? &entries_->class_list(entry) : nullptr;
      if (!classes || classes->empty()) classes = &kUnknownOnly;
      const uint64_t allocated = snapshot.allocated_share(child);
      // A file with several classes counts in full in each, so 10 bytes in classes 2 and 5 add 10
      // to both, and the classes together can exceed the folder's size.
      for (uint16_t c : *classes) add(c, allocated, r.size, r.count, 0);
    } else if (const std::vector<FolderClassTotal>* below = folder_totals(child)) {
      // The child folder itself is added for each class found in it: a class with 2 folders below
      // the child counts 3 here.
      for (const FolderClassTotal& t : *below) add(t.class_number, t.allocated, t.size, t.files, t.folders + 1);
    }
  }
  const uint32_t own_entry = entry_of(folder);
  if (own_entry != 0 && !entries_->class_list(own_entry).empty()) {
    // The folder's own classes count it whole, replacing what its
    // children gave those classes; it has nothing unknown.
    if (!totals.empty() && totals.back().class_number == kUnknownClassNumber) totals.pop_back();
    const NodeRecord& r = snapshot.node(folder);
    const FolderClassTotal own{0, snapshot.allocated_share(folder), r.size, r.count, snapshot.folder_count(folder)};
    for (uint16_t c : entries_->class_list(own_entry)) {
      // Each class gets a full copy of the folder's figures. An existing record is overwritten
      // rather than added to, because its files are already part of the whole.
      FolderClassTotal record = own;
      record.class_number = c;
      auto it = std::lower_bound(totals.begin(), totals.end(), c,
                                 [](const FolderClassTotal& t, uint16_t k) { return t.class_number < k; });
      if (it != totals.end() && it->class_number == c) *it = record;
      else totals.insert(it, record);
    }
  } else if (totals.empty()) {
    // A folder with nothing to count gets a zero unknown record. This sets it apart from a covered
    // or excluded folder, which has none, and makes the index report it as unknown.
    totals.push_back(FolderClassTotal{kUnknownClassNumber, 0, 0, 0, 0});
  }
  set_folder_totals(folder, std::move(totals));
}

void IndexDraft::set_folder_totals(NodeId folder, std::vector<FolderClassTotal> totals) {
  if (folder >= covered_nodes_) fatal("IndexDraft: folder beyond the draft's pages");
  const IndexPage& page = *pages_[IndexPage::page_of(folder)];
  // Compared before page_for_write(), both to leave an unchanged page shared and because that call
  // may replace the page the iterator belongs to.
  auto it = page.folder_totals.find(folder);
  if (it == page.folder_totals.end() ? totals.empty() : it->second == totals) return;
  IndexPage& w = page_for_write(folder);
  if (totals.empty()) w.folder_totals.erase(folder);
  else w.folder_totals[folder] = std::move(totals);
}

uint64_t IndexDraft::remaining_work() const {
  // Nodes already evaluated are included in the sum, next to the unread part of the list, the rest
  // of the range and a cut step.
  return evaluated_ + (dirty_.size() - dirty_next_) + (range_end_ - range_next_) + (cut_step_ ? 1 : 0);
}

bool IndexDraft::is_stale(const Snapshot& snapshot) const {
  return resets_at_begin_ != snapshot.classification().resets() || snapshot.node_count() < covered_nodes_;
}

bool IndexDraft::needs_plan(const Snapshot& snapshot) const {
  // An unfinished plan has to be completed before another can start from its result.
  if (plan_) return false;
  return snapshot.node_count() != covered_nodes_ || generation_ != snapshot.classification().generation();
}

bool IndexDraft::can_commit(const Snapshot& snapshot) const {
  // The snapshot must not have moved on since the plan, no node may be waiting, and all queued
  // folders must be totalled.
  return generation_ == snapshot.classification().generation() && covered_nodes_ == snapshot.node_count() &&
         node_stage_over() && depth_limit_ == 0;
}

std::shared_ptr<ClassificationIndex> IndexDraft::finish() && {
  bool applied = false;
  if (pending_behaviors_) {
    // A node evaluated more than once may be listed more than once.
    std::sort(pending_behaviors_->begin(), pending_behaviors_->end());
    pending_behaviors_->erase(std::unique(pending_behaviors_->begin(), pending_behaviors_->end()),
                              pending_behaviors_->end());
    // An empty list means that no node's flags can differ, so the index starts out as applied. An
    // absent list means all nodes, and it does not.
    applied = pending_behaviors_->empty();
  }
  ClassificationIndex::Parts parts;
  parts.pages = std::move(pages_);
  parts.entries = std::move(entries_);
  parts.covered_nodes = covered_nodes_;
  parts.pending_behaviors = std::move(pending_behaviors_);
  parts.rules = rules_;
  parts.generation = generation_;
  // The old revision is kept when no entry or coverage changed, so an equal revision tells that
  // the categories are the same.
  parts.revision = categories_changed_ ? next_classification_revision() : revision_;
  parts.categories_changed = categories_changed_;
  parts.behaviors_applied = applied;
  draft_count_.release();
  auto index = std::make_shared<ClassificationIndex>(std::move(parts));
  // Computed before the index is shared, so that later callers find the totals ready.
  index->class_totals();
  return index;
}

}  // namespace qv
