#pragma once
// A snapshot that only names its nodes, and chart data over it built by hand.

#include <string_view>

#include "app_fs/theme/theme_visuals.hpp"
#include "app_fs/view_model/view_node_cache.hpp"
#include "fstree/snapshot.hpp"

namespace qv::testing {

struct ChartFixture {
  Snapshot snapshot{"/r"};
  ViewNodeMap nodes;
  ui::Palette palette = ui::chart_palette(false, ui::Color::rgb(241, 243, 246));

  explicit ChartFixture(uint64_t root_size) { nodes[0] = settled(root_size, true); }

  static ViewNodeData settled(uint64_t size, bool folder) {
    ViewNodeData d;
    d.from_size = d.to_size = size;
    d.is_folder = folder;
    return d;
  }

  // A child of `parent` in the snapshot and, listed last, in the chart data.
  NodeId add(NodeId parent, std::string_view name, uint64_t size, bool folder = true) {
    const NodeId id = snapshot.add_folder_node(*snapshot.names().intern(name), parent, 0);
    nodes[id] = settled(size, folder);
    nodes[parent].children.push_back(id);
    return id;
  }
};

}  // namespace qv::testing
