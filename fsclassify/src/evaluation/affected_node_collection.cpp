/*
 * Collects the nodes whose result for a predicate may depend on a given list of changed nodes.
 * run() walks the predicate tree and map() does the set work, carrying ids from an operand's set
 * to the nodes that look at them through parent, ancestor or entries. Both keep their progress in
 * members, so a run that the stop callback interrupts can be taken up again by another call.
 */
#include "fsclassify/affected_node_collection.hpp"

#include "fsclassify/rule_selection.hpp"

namespace qv {
namespace {

// Descends through `not`, which depends on the same nodes as its operand.
const Predicate* strip_not(const Predicate* p) {
  while (const auto* n = std::get_if<NotPredicate>(&p->node)) p = n->sub.get();
  return p;
}

}  // namespace

// Set 0 receives the final result, and the root predicate's frame targets it. The predicate and
// the changed ids are referenced, not copied, so both must outlive the collection.
AffectedNodeCollection::AffectedNodeCollection(const Predicate& predicate, std::span<const NodeId> changed,
                                               uint64_t node_limit)
    : changed_(changed), limit_(node_limit), stack_{{&predicate, 0, 0}}, sets_(1), has_changed_(1, false) {}

// Post-order on an explicit stack: a `parent`, `ancestor` or `entries`
// frame first has its operand's nodes gathered into a fresh set, then maps
// that set into its own target.
bool AffectedNodeCollection::run(const Snapshot& snapshot, absl::FunctionRef<bool()> stop) {
  for (;;) {
    // A pending mapping finishes before another frame is popped. If map() is stopped, mapping_
    // stays set and the next run() enters here again.
    if (mapping_ != Mapping::none) {
      if (!map(snapshot, stop)) return false;
      mapping_ = Mapping::none;
      operand_.clear();
      seen_.clear();
    }
    if (stack_.empty()) return true;
    const Item item = stack_.back();
    stack_.pop_back();
    const Predicate* p = strip_not(item.p);
    switch (p->type()) {
      case PredicateType::all:
        // All operands share one target, so `all` gathers the union just as `any` does: a change
        // to one operand can be enough to change the result.
        for (const Predicate& q : std::get<AllPredicate>(p->node).items) stack_.push_back({&q, item.target, 0});
        break;
      case PredicateType::any:
        for (const Predicate& q : std::get<AnyPredicate>(p->node).items) stack_.push_back({&q, item.target, 0});
        break;
      case PredicateType::parent:
      case PredicateType::ancestor:
      case PredicateType::entries: {
        // Operand 0 marks a first visit, as set 0 is the result and never an operand. For a
        // `parent` over a plain test, the first visit creates set 1 and queues the test to fill
        // it; the second, with operand 1, maps the children of set 1 into set 0.
        if (item.operand == 0) {
          sets_.emplace_back();
          has_changed_.push_back(false);
          const size_t operand = sets_.size() - 1;
          // Pushed before the operand's frame, so it is popped again only after that one is done.
          stack_.push_back({p, item.target, operand});
          const Predicate* sub = p->type() == PredicateType::parent     ? std::get<ParentPredicate>(p->node).sub.get()
                                 : p->type() == PredicateType::ancestor ? std::get<AncestorPredicate>(p->node).sub.get()
                                                                        : std::get<EntriesPredicate>(p->node).entry.get();
          stack_.push_back({sub, operand, 0});
          break;
        }
        // Every frame queued above this one has finished, so its set is
        // the last one.
        if (item.operand != sets_.size() - 1) fatal("AffectedNodeCollection: operand sets out of order");
        operand_ = std::move(sets_.back());
        sets_.pop_back();
        has_changed_.pop_back();
        target_ = item.target;
        // Taken after the move, since the iterator has to point into operand_ itself.
        next_member_ = operand_.cbegin();
        at_member_ = false;
        walk_.clear();
        if (p->type() == PredicateType::parent) {
          mapping_ = Mapping::children;
        } else if (p->type() == PredicateType::ancestor) {
          mapping_ = Mapping::descendants;
        } else {
          mapping_ = Mapping::entry_owners;
          depth_ = std::get<EntriesPredicate>(p->node).path.depth();
        }
        break;
      }
      default:
        // Any other predicate depends on the node itself, so the changed ids go in as they are,
        // once per target however many such predicates share it.
        if (!has_changed_[item.target]) {
          has_changed_[item.target] = true;
          target_ = item.target;
          next_index_ = 0;
          mapping_ = Mapping::changed;
        }
        break;
    }
  }
}

bool AffectedNodeCollection::map(const Snapshot& snapshot, absl::FunctionRef<bool()> stop) {
  IdSet& target = sets_[target_];
  // The next member of the operand below the limit; false when none is left.
  auto next_member = [&] {
    while (next_member_ != operand_.cend()) {
      at_ = *next_member_++;
      if (at_ < limit_ && at_ < snapshot.node_count()) return true;
    }
    return false;
  };
  switch (mapping_) {
    case Mapping::none: return true;
    case Mapping::changed:
      while (next_index_ < changed_.size()) {
        target.insert(changed_[next_index_++]);
        if (stop()) return false;
      }
      return true;
    case Mapping::children:
      for (;;) {
        if (!at_member_) {
          if (!next_member()) return true;
          at_member_ = true;
          next_index_ = 0;
        }
        const auto children = snapshot.children(at_);
        if (next_index_ >= children.size()) {
          at_member_ = false;
          if (stop()) return false;
          continue;
        }
        // The index advances before stop() is asked, so a resumed call goes on with the next
        // child.
        const NodeId c = children[next_index_++];
        if (c < limit_) target.insert(c);
        if (stop()) return false;
      }
    case Mapping::descendants:
      for (;;) {
        if (walk_.empty()) {
          if (!next_member()) return true;
          for (NodeId c : snapshot.children(at_)) walk_.push_back(c);
          if (stop()) return false;
          continue;
        }
        const NodeId n = walk_.back();
        walk_.pop_back();
        // Checked against seen_ rather than the target, which may already hold this node from
        // another operand without its descendants having been walked.
        if (n >= limit_ || !seen_.insert(n).second) continue;
        target.insert(n);
        for (NodeId c : snapshot.children(n)) walk_.push_back(c);
        if (stop()) return false;
      }
    case Mapping::entry_owners:
      for (;;) {
        if (!at_member_) {
          if (!next_member()) return true;
          // The member itself may own entries, so it counts when it is a live folder and no
          // symlink; its ancestors follow. With depth_ 2, a folder c in a/b/c adds c, b and a.
          const uint32_t flags = snapshot.flags(at_);
          if (is_live_folder(flags) && !(flags & flag::SYMLINK)) target.insert(at_);
          at_member_ = true;
          level_ = 0;
          if (stop()) return false;
          continue;
        }
        // One ancestor up per unit.
        const NodeId parent = snapshot.node(at_).parent;
        // The climb ends at the path's depth, at a root that is its own parent, or below a removed
        // parent. The node count bounds it when depth_ is larger than any real chain.
        if (level_ >= depth_ || level_ >= snapshot.node_count() || parent == at_ || is_removed(snapshot.flags(parent))) {
          at_member_ = false;
          continue;
        }
        at_ = parent;
        ++level_;
        target.insert(at_);
        if (stop()) return false;
      }
  }
  return true;
}

void collect_affected_nodes(const Predicate& predicate, const Snapshot& snapshot, std::span<const NodeId> changed,
                            IdSet& out) {
  AffectedNodeCollection collection(predicate, changed, snapshot.node_count());
  // Never asks to stop, so a single call completes the collection.
  collection.run(snapshot, [] { return false; });
  // An empty output can take over the whole set instead of inserting id by id.
  if (out.empty()) out = collection.take_nodes();
  else out.insert(collection.nodes().begin(), collection.nodes().end());
}

}  // namespace qv
