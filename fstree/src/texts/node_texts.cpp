/*
 * Gathers texts about nodes into plain results: the chain of names from the root to a node, keys
 * with names for a list of ids, and the classification details of one node. Names are copied out
 * as stored bytes, so the results do not point into the snapshot. Ids are used without a range
 * check and must belong to the snapshot passed along.
 */
#include "fstree/node_texts.hpp"

#include <algorithm>

#include "fstree/classification_evidence.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

NodeCrumbs node_crumbs(uint16_t source, std::optional<std::string_view> context_path, NodeId id,
                       const Snapshot& snapshot) {
  NodeCrumbs out;
  std::span<const NodeRecord> nodes = snapshot.nodes();
  NodeId n = id;
  // Bounded by the table size: a corrupt chain cannot loop for ever.
  for (size_t steps = 0; steps <= nodes.size(); ++steps) {
    out.crumbs.push_back({n, source, std::string(snapshot.node_name_bytes(n))});
    if (nodes[n].parent == n) break;
    n = nodes[n].parent;
  }
  // The walk went from the node up to the root, but crumbs are read from the root down.
  std::reverse(out.crumbs.begin(), out.crumbs.end());
  out.location = location_label(snapshot.root_path(), snapshot.disk_info());
  out.is_context_path = context_path && same_path(*context_path, snapshot.root_path());
  return out;
}

std::vector<NamedNodeKey> named_node_keys(std::span<const NodeId> ids, uint16_t source, const Snapshot& snapshot) {
  std::vector<NamedNodeKey> out;
  out.reserve(ids.size());
  for (NodeId id : ids) out.push_back({id, source, std::string(snapshot.node_name_bytes(id))});
  return out;
}

NodeClassificationTexts node_classification_texts(NodeId id, const Snapshot& snapshot) {
  NodeClassificationTexts out;
  ClassificationEvidenceLines evidence = classification_evidence_lines(snapshot, id);
  out.first_evidence = std::move(evidence[0]);
  out.second_evidence = std::move(evidence[1]);
  // There may be no index to hand, and then matched_rules stays empty. The shared pointer keeps
  // the index alive while its rules are read.
  if (std::shared_ptr<ClassificationIndexView> index = snapshot.try_classification_index()) {
    for (std::string_view rule : index->matches_of_node(snapshot, id)) {
      if (!out.matched_rules.empty()) out.matched_rules.push_back('\n');
      out.matched_rules.append(rule);
    }
  }
  out.name = std::string(snapshot.node_name_bytes(id));
  return out;
}

}  // namespace qv
