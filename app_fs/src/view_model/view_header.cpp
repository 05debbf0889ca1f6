/*
 * Works out what the header shows from the frame alone: the crumbs, whether zooming out is
 * offered, and the folders beside a crumb. List and search layouts go by view_root, which carries
 * its own source, while the other views use a node of the primary slot.
 */
#include "app_fs/view_model/view_header.hpp"

#include "fstree/snapshot.hpp"

namespace qv {

bool header_list_layout(const ViewInputs& in) {
  return in.view_mode != ViewMode::DuplicateFinder && (in.view_mode == ViewMode::List || in.search_mode());
}

std::optional<NodeCrumbs> header_crumbs(const ViewFrame& frame, NodeId node) {
  NodeKey key{node, frame.primary_slot};
  if (header_list_layout(frame.inputs)) {
    if (!frame.inputs.view_root) return std::nullopt;
    key = *frame.inputs.view_root;
  }
  const Snapshot* s = frame.snapshot(key.source);
  if (s == nullptr || !s->contains(key.node)) return std::nullopt;
  return node_crumbs(key.source, frame.primary_root_path, key.node, *s);
}

bool header_zoom_out_available(const ViewInputs& in, NodeId node) {
  if (header_list_layout(in)) return in.view_root.has_value();
  if (in.view_mode == ViewMode::Tree) return node != kRootId;
  if (in.view_mode == ViewMode::TreeMap || in.view_mode == ViewMode::RingChart) return in.chart_focus.has_value();
  return false;
}

NodeId tree_header_node(const ViewFrame& frame) {
  const auto& focus = frame.inputs.tree_table.focused;
  // A focus in another source falls back to the root, since the bare NodeId returned would be read
  // against the primary snapshot.
  return focus && focus->source == frame.primary_slot ? focus->node : kRootId;
}

std::optional<std::vector<SiblingFolder>> sibling_folders(const ViewFrame& frame, NodeKey crumb) {
  if (crumb.is_empty()) return std::nullopt;
  const Snapshot* s = frame.snapshot(crumb.source);
  if (s == nullptr || !s->contains(crumb.node)) return std::nullopt;
  const NodeId parent = s->node(crumb.node).parent;
  // A root is its own parent and has no siblings, which gives nullopt and not an empty list.
  if (parent == crumb.node) return std::nullopt;
  std::vector<SiblingFolder> out;
  // The crumb's own folder is not left out; the last field marks it.
  for (NodeId id : s->sorted_children(parent, false, true, frame.inputs.show_hidden, SortKey::name,
                                      SortDirection::ascending))
    out.push_back(SiblingFolder{NodeKey{id, crumb.source}, s->node_name(id), id == crumb.node});
  return out;
}

}  // namespace qv
