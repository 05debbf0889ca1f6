#pragma once
// What the view header shows: whose crumbs (the view root in the list and
// search, else the node the view passes, in the shown snapshot), whether
// zooming out is possible, and the sibling folders of a crumb. Pure over
// the frame; the drawing is the views'.

#include <optional>
#include <string>
#include <vector>

#include "app_fs/view_model/view_frame.hpp"
#include "fstree/node_texts.hpp"

namespace qv {

// The list layout of the header: the List view mode or search mode (never
// the duplicates view).
bool header_list_layout(const ViewInputs& inputs);

// The crumbs of the header; none when there are none to show (the list
// without a view root, a snapshot the frame does not have).
std::optional<NodeCrumbs> header_crumbs(const ViewFrame& frame, NodeId node);

// Zoom-out availability: the list layout with a view root; the Tree view
// with a node other than the root; the charts with a chart focus.
bool header_zoom_out_available(const ViewInputs& inputs, NodeId node);

// The node id the tree view hands its header: the focused node when it
// lies in the shown snapshot, else the root.
NodeId tree_header_node(const ViewFrame& frame);

struct SiblingFolder {
  NodeKey key;
  std::string name;
  bool current = false;
};
// The folders beside a crumb (its parent's folder children by name,
// hidden ones only while hidden files are shown); none when the crumb's
// snapshot is not in the frame, the key is empty or the crumb is a root.
std::optional<std::vector<SiblingFolder>> sibling_folders(const ViewFrame& frame, NodeKey crumb);

}  // namespace qv
