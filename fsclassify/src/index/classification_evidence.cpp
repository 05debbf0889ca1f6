/*
 * Builds the text that explains a node's classes: a list of labels and the lines of reasons behind
 * it. The rule matches from the index supply labels, descriptions and inherited sources; the index
 * and the snapshot then add lines on incomplete data, observed content and coverage. Without a
 * ClassificationIndex the answer is a fixed unknown text.
 */
#include "fsclassify/classification_evidence.hpp"

#include <algorithm>
#include <vector>

#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/rule_node.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

std::string_view evidence_message(Evidence e) {
  switch (e) {
    case Evidence::declared:
      return "classification-declared";
    case Evidence::contextual:
      return "classification-contextual";
    case Evidence::heuristic:
      return "classification-heuristic";
  }
  fatal("evidence_message: unknown evidence");
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

constexpr std::string_view kNoClass = "\u2014";

}  // namespace

std::string class_label(std::string_view class_id) {
  if (class_id == "unknown") return l10n::tr("classification-unknown");
  std::string id = "classification-class-";
  id += class_id;
  // The prefix is 21 characters long, so only dots of the class id change: "a.b" gives
  // "classification-class-a-b".
  std::replace(id.begin() + 21, id.end(), '.', '-');
  return l10n::tr(id);
}

EvidenceText classification_evidence_lines(const Snapshot& snapshot, NodeId node) {
  auto index = std::dynamic_pointer_cast<ClassificationIndex>(snapshot.try_classification_index());
  if (!index) return {l10n::tr("classification-unknown"), l10n::tr("classification-incomplete")};

  std::vector<RuleMatch> matches;
  index->matches_of_node(snapshot, node, matches);
  std::vector<std::string> labels;
  std::vector<std::string> lines;
  const ClassificationRules& rules = *index->rules();
  for (const RuleMatch& m : matches) {
    for (uint16_t c : rules.rule_classes()[m.rule_number]) {
      std::string label = class_label(rules.class_ids()[c]);
      // Labels are compared as translated, so classes that read the same appear once, in the order
      // of their first match.
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
    }
    lines.push_back(l10n::tr(evidence_message(m.rule->evidence)) + ": " + m.rule->description);
    if (m.source != node)
      lines.push_back(l10n::tr("classification-inherited", {{"path", node_path_text(snapshot, m.source)}}));
  }
  // The index may cover fewer nodes than the snapshot holds, so both lookups are guarded by this
  // test.
  const bool below = node < index->covered_nodes();
  const bool incomplete = below && index->incomplete(node);
  const bool covered = below && index->covered(node);
  if (incomplete) lines.push_back(l10n::tr("classification-incomplete"));
  if (valid_observation(snapshot, node)) lines.push_back(l10n::tr("classification-content-observed"));
  if (covered) {
    // Up to the ancestor whose rule stopped descent: the first one not covered.
    NodeId a = node;
    // The walk normally ends at the root or at an uncovered ancestor; the step limit ends it even
    // if parent links formed a cycle.
    for (size_t steps = 0; steps <= snapshot.node_count(); ++steps) {
      NodeId parent = snapshot.node(a).parent;
      if (parent == a) break;
      a = parent;
      // `a` has already moved up, so the path names the uncovered ancestor itself: from covered 9
      // over covered 5 to uncovered 2, it names 2.
      if (!(a < index->covered_nodes() && index->covered(a))) break;
    }
    lines.push_back(l10n::tr("classification-covered", {{"path", node_path_text(snapshot, a)}}));
  }
  if (labels.empty()) {
    // A covered node already has its explanation in the line above, so only others get a leading
    // reason for the missing label.
    if (!covered)
      lines.insert(lines.begin(), l10n::tr(incomplete ? "classification-unknown" : "classification-no-match"));
    return {std::string(kNoClass), join(lines, "\n")};
  }
  return {join(labels, ", "), join(lines, "\n")};
}

}  // namespace qv
