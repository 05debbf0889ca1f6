/*
 * Moves the chart focus and tree focus together, and reports whether a search request is running.
 */
#include "app_fs/render_context.hpp"

#include "app_fs/search/search_state.hpp"

namespace qv {

void RenderContext::focus_node(NodeId node, uint16_t source) {
  // Node 0 is stored as no chart focus.
  chart_focus = node == 0 ? std::nullopt : std::optional<NodeId>(node);
  tree_focus = NodeKey{node, source};
  node_list_cache->clear();
  repaint->request_repaint();
}

bool RenderContext::search_in_progress() const {
  const SearchState* search = state.get<SearchState>();
  return search != nullptr && search->in_flight.has_value();
}

}  // namespace qv
