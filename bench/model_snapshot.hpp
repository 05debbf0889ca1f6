#pragma once
// Adds the entries of a tree model to a snapshot below its root, in model
// order (parents before children), as a scan would add them.
#include <vector>

#include "fstree/snapshot.hpp"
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

}  // namespace qv::bench
