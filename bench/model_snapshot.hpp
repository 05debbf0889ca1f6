#pragma once
// Adds the entries of a tree model to a snapshot below its root, in model
// order (parents before children), as a scan would add them.
#include <map>
#include <memory>
#include <vector>

#include "fstree/snapshot.hpp"
#include "fstree/snapshot_handle.hpp"
#include "tree_model.hpp"

namespace qv::bench {

// The snapshot node id of every model entry (entry 0 is the root).
inline std::vector<NodeId> add_model_nodes(Snapshot& s, const std::vector<ModelEntry>& model) {
  std::vector<NodeId> ids(model.size(), kRootId);
  for (size_t i = 1; i < model.size(); ++i) {
    const ModelEntry& e = model[i];
    NameId name = *s.names().intern(e.name);
    ids[i] = e.folder ? s.add_folder_node(name, ids[e.parent], 0)
                      : s.add_file_node(name, ids[e.parent], e.size, e.modified, 0, false, 1, std::nullopt);
  }
  return ids;
}

// A snapshot rooted at "/model" holding the model of `nodes` nodes, built
// once per size for the whole program (views' frame benchmarks share it).
inline const SnapshotHandle& shared_model_snapshot(size_t nodes) {
  static std::map<size_t, SnapshotHandle> built;
  auto it = built.find(nodes);
  if (it == built.end()) {
    auto s = std::make_unique<Snapshot>("/model");
    add_model_nodes(*s, make_tree_model(nodes, 1));
    it = built.emplace(nodes, SnapshotHandle(std::move(s))).first;
  }
  return it->second;
}

}  // namespace qv::bench
