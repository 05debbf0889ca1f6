#pragma once
// The nodes whose result for a predicate may change when some nodes
// change, collected in small units of work, so that a caller holding the
// snapshot's read lock can stop between any two of them and go on in a
// later hold: an `ancestor` over a large folder visits its whole subtree.
//
// What counts as affected: the changed nodes themselves for the parts that
// look at a node alone; their children through `parent`; everything below
// them through `ancestor`; through `entries` a changed live folder itself
// and its ancestors as many levels up as the entry path reaches (all the
// way for an unbounded path).
//
// The collection keeps node ids only, never positions in the snapshot's
// tables. Nodes with ids at or above `node_limit` are neither walked nor
// added: a writer may add nodes between two holds, and the caller plans
// those on their own. Owned by one thread; run() needs at least the
// snapshot's read lock.

#include <absl/functional/function_ref.h>

#include <cstdint>
#include <span>
#include <vector>

#include "fsclassify/predicate.hpp"
#include "fstree/id_map.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

class AffectedNodeCollection {
 public:
  // `predicate` and `changed` must outlive the collection.
  AffectedNodeCollection(const Predicate& predicate, std::span<const NodeId> changed, uint64_t node_limit);
  // It iterates its own sets between calls: it stays where it was made.
  AffectedNodeCollection(const AffectedNodeCollection&) = delete;
  AffectedNodeCollection& operator=(const AffectedNodeCollection&) = delete;

  // Works until the collection is complete (true) or `stop`, asked after
  // every unit of work (a node added, visited or climbed from), answers
  // true (false; call again to go on). At least one unit is done per call.
  bool run(const Snapshot& snapshot, absl::FunctionRef<bool()> stop);
  // The affected nodes; all of them once run() returned true.
  const IdSet& nodes() const { return sets_.front(); }
  IdSet take_nodes() { return std::move(sets_.front()); }

 private:
  // A predicate still to look at, whose nodes go into sets_[target]; for a
  // `parent`, `ancestor` or `entries` frame whose operand was queued,
  // `operand` is the index of the operand's set.
  struct Item {
    const Predicate* p;
    size_t target;
    size_t operand;
  };
  enum class Mapping : uint8_t { none, changed, children, descendants, entry_owners };

  // Works on the mapping under way; false when `stop` cut it.
  bool map(const Snapshot& snapshot, absl::FunctionRef<bool()> stop);

  std::span<const NodeId> changed_;
  uint64_t limit_;
  std::vector<Item> stack_;
  // sets_[0] is the result; the others are operands being gathered, the
  // innermost last.
  std::vector<IdSet> sets_;
  // Whether a set already holds the changed nodes: the leaves of one
  // operand all add the same nodes.
  std::vector<bool> has_changed_;

  // The mapping under way: from the changed nodes or the members of
  // `operand_` into sets_[target_].
  Mapping mapping_ = Mapping::none;
  size_t target_ = 0;
  IdSet operand_;
  IdSet::const_iterator next_member_;
  size_t next_index_ = 0;        // the next changed node, or the next child of `at_`
  NodeId at_ = 0;                // the member whose children, or whose ancestors, are being added
  bool at_member_ = false;       // `at_` is still being worked on
  uint64_t level_ = 0;           // ancestors of `at_` climbed so far
  uint64_t depth_ = 0;           // how far an `entries` path reaches up
  std::vector<NodeId> walk_;     // nodes of a descendant walk still to visit
  IdSet seen_;                   // nodes the descendant walk visited
};

}  // namespace qv
