#include "fsclassify/rule_selection.hpp"

#include <vector>

#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/predicate_evaluation.hpp"
#include "fsclassify/rule_node.hpp"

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
  // Frames of all/any with the item to look at next; a result travels up.
  struct Frame {
    const Predicate* p;
    uint32_t index;
  };
  // Planning asks this of many nodes and rules: the node's view is taken
  // once, and the stack is the thread's own, kept for its capacity.
  thread_local std::vector<Frame> stack;
  stack.clear();
  NodePathCache paths;  // never filled: kind, name and extensions need no path
  std::optional<RuleNode> view;
  auto leaf = [&](const Predicate& p) -> std::optional<bool> {
    switch (p.type()) {
      case PredicateType::kind:
      case PredicateType::name:
      case PredicateType::extensions:
        if (!view) view = node_for_rules(snapshot, node);
        return evaluate_predicate(p, snapshot, node, *view, paths) != PredicateResult::no;
      case PredicateType::all:
      case PredicateType::any:
        return std::nullopt;
      default:
        return true;
    }
  };
  if (auto direct = leaf(predicate)) return *direct;
  stack.push_back({&predicate, 0});
  bool handed = false;  // the last finished result, when has_handed
  bool has_handed = false;
  for (;;) {
    Frame& f = stack.back();
    const bool is_all = f.p->type() == PredicateType::all;
    const auto& items = is_all ? std::get<AllPredicate>(f.p->node).items : std::get<AnyPredicate>(f.p->node).items;
    // all: one item that cannot hold decides; any: one that can.
    bool done = false;
    bool result = false;
    if (has_handed && handed != is_all) {
      done = true;
      result = handed;
    } else if (f.index == items.size()) {
      done = true;
      result = is_all;
    }
    has_handed = false;
    if (done) {
      stack.pop_back();
      if (stack.empty()) return result;
      handed = result;
      has_handed = true;
      continue;
    }
    const Predicate& next = items[f.index++];
    if (auto r = leaf(next)) {
      handed = *r;
      has_handed = true;
      continue;
    }
    stack.push_back({&next, 0});
  }
}

void needs_content_evidence(const Predicate& predicate, const Snapshot& snapshot, NodeId node, bool direct,
                            bool& out) {
  struct Item {
    const Predicate* p;
    bool direct;
  };
  std::vector<Item> stack{{&predicate, direct}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const Predicate* p = strip_not(item.p);
    switch (p->type()) {
      case PredicateType::attributes:
      case PredicateType::facts:
      case PredicateType::content:
      case PredicateType::bytes:
        if (item.direct) out = true;
        break;
      case PredicateType::entries: {
        const auto& e = std::get<EntriesPredicate>(p->node);
        bool entry_direct = true;
        if (e.path.depth() == 1) {
          RuleNode n = node_for_rules(snapshot, node);
          entry_direct = n.exists && e.path.is_match(n.name);
        }
        stack.push_back({e.entry.get(), entry_direct});
        break;
      }
      case PredicateType::parent:
        stack.push_back({std::get<ParentPredicate>(p->node).sub.get(), true});
        break;
      case PredicateType::ancestor:
        stack.push_back({std::get<AncestorPredicate>(p->node).sub.get(), true});
        break;
      case PredicateType::all:
      case PredicateType::any: {
        bool items_direct = item.direct && may_hold(*p, snapshot, node);
        const auto& items = p->type() == PredicateType::all ? std::get<AllPredicate>(p->node).items
                                                             : std::get<AnyPredicate>(p->node).items;
        for (const Predicate& q : items) stack.push_back({&q, items_direct});
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace qv
