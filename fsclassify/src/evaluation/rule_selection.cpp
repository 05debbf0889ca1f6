#include "fsclassify/rule_selection.hpp"

#include <vector>

#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/predicate_evaluation.hpp"
#include "fsclassify/rule_node.hpp"
#include "evaluation/predicate_walks.hpp"

namespace qv {
namespace {

// Descends through `not`, which depends on the same nodes as its operand.
const Predicate* strip_not(const Predicate* p) {
  while (const auto* n = std::get_if<NotPredicate>(&p->node)) p = n->sub.get();
  return p;
}

void add_children(const Snapshot& s, const IdSet& from, IdSet& out) {
  for (NodeId u : from)
    if (u < s.node_count())
      for (NodeId c : s.children(u)) out.insert(c);
}

void add_descendants(const Snapshot& s, const IdSet& from, IdSet& out) {
  IdSet seen;
  std::vector<NodeId> stack;
  for (NodeId u : from) {
    if (u >= s.node_count()) continue;
    stack.assign(s.children(u).begin(), s.children(u).end());
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      if (!seen.insert(n).second) continue;
      out.insert(n);
      for (NodeId c : s.children(n)) stack.push_back(c);
    }
  }
}

void add_entry_owners(const Snapshot& s, const IdSet& from, uint64_t depth, IdSet& out) {
  for (NodeId u : from) {
    if (u >= s.node_count()) continue;
    if (is_live_folder(s.flags(u)) && !(s.flags(u) & flag::SYMLINK)) out.insert(u);
    NodeId a = u;
    for (uint64_t level = 0; level < depth && level < s.node_count(); ++level) {
      NodeId parent = s.node(a).parent;
      if (parent == a) break;
      a = parent;
      if (is_removed(s.flags(a))) break;
      out.insert(a);
    }
  }
}

}  // namespace

void collect_affected_nodes(const Predicate& predicate, const Snapshot& snapshot, std::span<const NodeId> changed,
                            IdSet& out) {
  // Post-order on an explicit stack: a `parent`, `ancestor` or `entries`
  // frame first has its operand's affected set gathered into a fresh set,
  // then maps that set into its own target.
  struct Item {
    const Predicate* p;
    size_t target;    // index into sets; 0 is `out`
    size_t operand;   // index of the fresh set, once the operand is queued
  };
  std::vector<IdSet> fresh;
  // Whether a set already holds the changed nodes (index 0 is `out`); the
  // leaves of one predicate all add the same nodes.
  std::vector<bool> has_changed(1, false);
  auto target_set = [&](size_t index) -> IdSet& { return index == 0 ? out : fresh[index - 1]; };
  std::vector<Item> stack{{&predicate, 0, 0}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const Predicate* p = strip_not(item.p);
    switch (p->type()) {
      case PredicateType::all:
        for (const Predicate& q : std::get<AllPredicate>(p->node).items) stack.push_back({&q, item.target, 0});
        break;
      case PredicateType::any:
        for (const Predicate& q : std::get<AnyPredicate>(p->node).items) stack.push_back({&q, item.target, 0});
        break;
      case PredicateType::parent:
      case PredicateType::ancestor:
      case PredicateType::entries: {
        if (item.operand == 0) {
          fresh.emplace_back();
          has_changed.push_back(false);
          size_t operand = fresh.size();
          stack.push_back({p, item.target, operand});
          const Predicate* sub = p->type() == PredicateType::parent     ? std::get<ParentPredicate>(p->node).sub.get()
                                 : p->type() == PredicateType::ancestor ? std::get<AncestorPredicate>(p->node).sub.get()
                                                                        : std::get<EntriesPredicate>(p->node).entry.get();
          stack.push_back({sub, operand, 0});
          break;
        }
        // Every frame queued above this one has finished, so its fresh set
        // is the last one.
        if (item.operand != fresh.size()) fatal("collect_affected_nodes: operand sets out of order");
        IdSet operand = std::move(fresh.back());
        fresh.pop_back();
        has_changed.pop_back();
        IdSet& target = target_set(item.target);
        if (p->type() == PredicateType::parent) add_children(snapshot, operand, target);
        else if (p->type() == PredicateType::ancestor) add_descendants(snapshot, operand, target);
        else add_entry_owners(snapshot, operand, std::get<EntriesPredicate>(p->node).path.depth(), target);
        break;
      }
      default:
        if (!has_changed[item.target]) {
          target_set(item.target).insert(changed.begin(), changed.end());
          has_changed[item.target] = true;
        }
        break;
    }
  }
}

bool may_hold(const Predicate& predicate, const Snapshot& snapshot, NodeId node) {
  // Planning asks this of many nodes and rules: the node's view is taken
  // once, and only when a name-level part asks for it.
  NodePathCache paths;  // never filled: kind, name and extensions need no path
  std::optional<RuleNode> view;
  return walks::may_hold_walk(predicate, [&](const Predicate& p) {
    if (!view) view = node_for_rules(snapshot, node);
    return evaluate_predicate(p, snapshot, node, *view, paths) != PredicateResult::no;
  });
}

void needs_content_evidence(const Predicate& predicate, const Snapshot& snapshot, NodeId node, bool direct,
                            bool& out) {
  std::optional<RuleNode> view;
  auto entry_matches = [&](const CompiledGlob& path) {
    if (!view) view = node_for_rules(snapshot, node);
    return view->exists && path.is_match(view->name);
  };
  auto can_hold = [&](const Predicate& p) { return may_hold(p, snapshot, node); };
  walks::walk_reachable(predicate, direct, entry_matches, can_hold, [&](const Predicate& p, bool active) {
    switch (p.type()) {
      case PredicateType::attributes:
      case PredicateType::facts:
      case PredicateType::content:
      case PredicateType::bytes:
        if (active) out = true;
        break;
      default:
        break;
    }
  });
}

}  // namespace qv
