#pragma once
// The chart as an SVG image of 1920 × 1080: the treemap, or the ring chart
// around (960, 540) with radius 534, of one snapshot subtree, drawn from
// settings captured when the export was asked for. What the export job and
// `qvtool svg` write.
//
// Runs on any thread; the caller holds the snapshot's read lock for the
// whole call. The cost follows the cells the canvas can show.

#include <optional>
#include <string>

#include "app_fs/render_ctx/view_settings.hpp"
#include "app_fs/theme/theme_visuals.hpp"
#include "app_fs/view_model/view_node_cache.hpp"
#include "fstree/group_filter.hpp"
#include "fsutils/error.hpp"
#include "fsutils/format.hpp"

namespace qv {

class Snapshot;

inline constexpr float kSvgWidth = 1920;
inline constexpr float kSvgHeight = 1080;
inline constexpr float kSvgRingRadius = 534;

// Everything an image depends on besides the snapshot, copied from the
// interface state.
struct ChartExportSettings {
  ViewMode view_mode = ViewMode::TreeMap;  // TreeMap or RingChart
  std::optional<NodeId> root;              // the chart root; none: node 0
  // The chart data's settings (ViewNodeCache's inputs).
  ColumnMode column_mode = ColumnMode::Size;
  bool show_files = true;
  bool show_package_contents = false;
  ColorMode color_mode = ColorMode::None;
  bool show_allocated_size = false;
  GroupFilter group_filter;
  PaletteMode palette_mode = PaletteMode::Folder;
  ui::ThemeVisuals visuals;  // background = panel fill, labels = text colour, outlines
  ui::Palette palette;
  SizeFormat size_format{};  // the ring chart's centre label
  bool size_base_1000 = true;

  // A fresh start's view settings in the light or dark theme.
  static ChartExportSettings defaults(ViewMode mode, bool dark);
};

// The SVG text: one line, no XML declaration, ending in "</svg>". Fails
// with "SVG export requires a chart view" for a mode other than the two
// charts. A root outside the node table gives a canvas with only its
// background.
Result<std::string> build_chart_svg(const Snapshot& snapshot, const ChartExportSettings& settings);

// Writes the document through a temporary file beside `path`, synced and
// renamed onto it. With `replace` false an existing file at `path` is left
// alone and the write fails (the system's EEXIST error).
Status write_chart_file(const std::string& path, std::string_view text, bool replace);

}  // namespace qv
