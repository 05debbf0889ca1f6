#pragma once
// What an item command gets for its availability test and its run: the
// RenderContext, the view state of the calling view and the node the
// command is about (empty_node_key when none).

#include "app_fs/render_context.hpp"
#include "fstree/node_key.hpp"

namespace qv {

struct ViewFrame;  // the per-frame view record, defined by the view models

// The empty NodeKey: every bit of node id and slot set. Selections, tables
// and node lookups skip it.
inline constexpr NodeKey empty_node_key{0xFFFFFFFFu, 0xFFFF};

struct NodeCommandContext {
  RenderContext& app;
  const ViewFrame& view;
  NodeKey node = empty_node_key;
};

}  // namespace qv
