#include "app_fs/render_context.hpp"

namespace qv {

void RenderContext::focus_node(NodeId node, uint16_t source) {
  chart_focus = node == 0 ? std::nullopt : std::optional<NodeId>(node);
  tree_focus = NodeKey{node, source};
  node_list_cache->clear();
  repaint->request_repaint();
}

}  // namespace qv
