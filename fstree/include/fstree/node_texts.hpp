#pragma once
// Ready-made texts and name lists about the nodes of one snapshot, for the
// views to lay out: the crumbs of a node's path, names for menus of nodes,
// and a node's classification details. Every function reads a snapshot the
// caller holds under a read lock and returns copies that outlive the lock.
// (The subtree's plain-text listing is Snapshot::subtree_text.)

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/location_label.hpp"
#include "fstree/node.hpp"

namespace qv {

class Snapshot;

struct NamedNodeKey {
  NodeId node = 0;
  uint16_t source = 0;
  std::string name;  // the name's bytes as stored

  bool operator==(const NamedNodeKey&) const = default;
};

struct NodeCrumbs {
  // From the snapshot's root down to the node itself, both included.
  std::vector<NamedNodeKey> crumbs;
  // The label of the snapshot's root path (with its drive information).
  LocationLabel location;
  // Whether the context path is present and names the snapshot's root path.
  bool is_context_path = false;
};

struct NodeClassificationTexts {
  std::string name;
  // The classification engine's two evidence texts for the node.
  std::string first_evidence;
  std::string second_evidence;
  // Identifiers of the rules that classify the node, its own and those
  // inherited from ancestors, one per line; empty without a current index.
  std::string matched_rules;
};

// The crumbs of `id`, with the root's location label; `context_path`, when
// given, is compared with the root path (same bytes, or same components).
NodeCrumbs node_crumbs(uint16_t source, std::optional<std::string_view> context_path, NodeId id,
                       const Snapshot& snapshot);

// The keys and names of `ids`, in the same order.
std::vector<NamedNodeKey> named_node_keys(std::span<const NodeId> ids, uint16_t source, const Snapshot& snapshot);

// The node's name, evidence texts and matched rules. Tries the index mutex
// without waiting: a busy or stale index leaves the rules text empty.
NodeClassificationTexts node_classification_texts(NodeId id, const Snapshot& snapshot);

}  // namespace qv
