#include "fsclassify/rule_selection.hpp"

#include <vector>

#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/predicate_evaluation.hpp"
#include "fsclassify/rule_node.hpp"
#include "evaluation/predicate_walks.hpp"

namespace qv {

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
