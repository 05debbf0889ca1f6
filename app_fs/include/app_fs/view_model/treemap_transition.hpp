#pragma once
// The running zoom of the treemap: the settled charts it goes between, the
// cell of the deeper root inside the shallower one's layout, and its
// direction. The RenderContext holds at most one; the treemap view draws
// it and ends it.

#include <cstdint>

#include "app_fs/tasks/task_record.hpp"  // MonotonicTime
#include "app_fs/view_model/chart_rect.hpp"
#include "app_fs/view_model/view_node_cache.hpp"

namespace qv {

struct TreemapTransition {
  MonotonicTime start{};
  ViewNodeMap from_chart;  // rooted at from_root, settled
  ViewNodeMap to_chart;    // rooted at to_root, settled
  ChartRect cell{};        // the deeper root's cell in the shallower root's layout
  NodeId from_root = 0;
  NodeId to_root = 0;
  uint8_t direction = 0;  // 0 in (to_root is a child of from_root), 1 out
};

}  // namespace qv
