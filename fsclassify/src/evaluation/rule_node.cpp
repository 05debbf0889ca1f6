/*
 * Turns snapshot records into what rule evaluation needs: a node's view, whether a folder's
 * listing is complete, and the probe results stored for a file. stored_probe_result goes through
 * valid_observation, so an observation that no longer fits the node gives no answer. An id beyond
 * the node table gets an empty answer, except in listing_complete, where it is fatal.
 */
#include "fsclassify/rule_node.hpp"

namespace qv {
namespace {

// Flags under which a stored observation no longer describes the node:
// folder, link, excluded, removed.
constexpr uint32_t kObservationVoidFlags = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED;

// The last component of a root path: trailing '/' and '\' dropped, then
// everything after the last separator.
std::string_view last_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // "/srv/data/" gives "data"; "/" was emptied by the loop above and gives an empty name.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

RuleNode node_for_rules(const Snapshot& snapshot, NodeId id) {
  RuleNode out;
  if (id >= snapshot.node_count()) return out;
  const NodeRecord& r = snapshot.node(id);
  if (r.flags & flag::REMOVED) return out;
  out.exists = true;
  if (!(r.flags & flag::SINGLE_FILE_MEMBER)) out.size = r.size;
  // A node that is its own parent has none.
  out.has_parent = r.parent != id;
  out.parent = r.parent;
  out.name = id == kRootId ? last_component(snapshot.node_name_bytes(id)) : snapshot.node_name_bytes(id);
  // The link flag is tested first, so a node flagged as both link and folder counts as a link.
  out.kind = (r.flags & flag::SYMLINK) ? Kind::symlink : (r.flags & flag::FOLDER) ? Kind::directory : Kind::file;
  return out;
}

bool listing_complete(const Snapshot& snapshot, NodeId folder) {
  if (folder >= snapshot.node_count()) fatal("listing_complete: node id beyond the node table");
  if (snapshot.flags(folder) & flag::HAS_ERROR) return false;
  return snapshot.skipped_directory(folder) == nullptr;
}

const ClassificationObservation* valid_observation(const Snapshot& snapshot, NodeId id) {
  if (id >= snapshot.node_count()) return nullptr;
  const auto& observations = snapshot.classification_observations();
  if (observations.empty()) return nullptr;
  auto it = observations.find(id);
  if (it == observations.end()) return nullptr;
  const NodeRecord& r = snapshot.node(id);
  if (r.flags & kObservationVoidFlags) return nullptr;
  // Both size and modification time must still equal the record's, else the observation belongs to
  // earlier content.
  if (it->second.size != r.size || it->second.modified != r.modified) return nullptr;
  return &it->second;
}

std::optional<PredicateResult> stored_probe_result(const Snapshot& snapshot, NodeId id, uint64_t probe) {
  const ClassificationObservation* o = valid_observation(snapshot, id);
  if (!o) return std::nullopt;
  uint64_t position = probe;
  // With a binding the probe number is translated first: for a binding of {4, 7}, probe 1 reads
  // probes[7]. Without one it is the position itself.
  if (o->binding) {
    if (probe >= o->binding->size()) return std::nullopt;
    position = (*o->binding)[probe];
  }
  if (position >= o->probes.size()) return std::nullopt;
  uint8_t stored = o->probes[position];
  if (stored == static_cast<uint8_t>(PredicateResult::no)) return PredicateResult::no;
  if (stored == static_cast<uint8_t>(PredicateResult::yes)) return PredicateResult::yes;
  return std::nullopt;
}

}  // namespace qv
