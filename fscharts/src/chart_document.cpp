/*
 * Turns a snapshot subtree into SVG text and saves such text to disk. Building rejects non-chart
 * modes, writes the background, gathers the node data once and hands it to either the treemap or
 * the ring layout, whose cells or segments are appended to one writer. Both paths that return a
 * document close it first. Saving is separate and takes finished text.
 */
#include "fscharts/chart_document.hpp"

#include <algorithm>

#include "fscharts/ring_layout.hpp"
#include "fscharts/svg_writer.hpp"
#include "fscharts/treemap_layout.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/partial_file.hpp"

namespace qv {

ChartExportSettings ChartExportSettings::defaults(ViewMode mode, bool dark) {
  ChartExportSettings s;
  s.view_mode = mode;
  // The two theme calls take the flag in opposite senses, and the palette is built from the panel
  // fill, so the visuals must be set first.
  s.visuals = ui::theme_visuals(!dark);
  s.palette = ui::chart_palette(dark, s.visuals.panel_fill);
  return s;
}

Result<std::string> build_chart_svg(const Snapshot& snapshot, const ChartExportSettings& settings) {
  if (settings.view_mode != ViewMode::TreeMap && settings.view_mode != ViewMode::RingChart)
    return fail("SVG export requires a chart view");
  const ui::ThemeVisuals& v = settings.visuals;
  SvgWriter w = svg_write_header(StraightColor::from_premultiplied(v.panel_fill), kSvgWidth, kSvgHeight);
  const NodeId root = settings.root.value_or(0);
  if (!snapshot.contains(root)) {
    svg_write_end(w);
    return std::move(w.text);
  }
  const ChartExportSettings& s = settings;
  const ViewNodeMap nodes =
      build_view_node_data(snapshot, s.column_mode, s.show_files, s.show_package_contents, s.color_mode, s.root,
                           s.show_allocated_size, s.group_filter, std::chrono::steady_clock::now());
  const ChartPosition position =
      chart_contains_node(snapshot, s.column_mode, s.show_files, s.show_package_contents, s.show_allocated_size, root);
  const uint64_t color_index = position.contained ? position.position : 0;
  const uint8_t palette_mode = static_cast<uint8_t>(settings.palette_mode);
  const StraightColor text = StraightColor::from_premultiplied(v.text());

  if (settings.view_mode == ViewMode::TreeMap) {
    // `now` and `mapping` stay unset, so cells use their target sizes and layout coordinates serve
    // directly as SVG coordinates.
    TreemapLayout layout;
    layout.snapshot = &snapshot;
    layout.nodes = &nodes;
    layout.palette = &settings.palette;
    layout.outline_colors = {v.colors.treemap_outline, v.colors.treemap_outline_hidden};
    layout.palette_mode = palette_mode;
    layout.include_root = true;
    // The callbacks are held by address only; the lambda and the visitor are temporaries that live
    // until this statement ends, which covers the whole pass.
    layout.layout_node(
        ChartRect{0, 0, kSvgWidth, kSvgHeight}, root, 0, color_index,
        [](std::string_view label) { return svg_treemap_label_height(label); }, SvgTreemapCells{&w, text});
  } else {
    RingLayoutInputs in;
    in.nodes = &nodes;
    in.palette = &settings.palette;
    in.palette_mode = palette_mode;
    in.root = root;
    in.color_index = color_index;
    in.radius = kSvgRingRadius;
    if (const auto ring = RingLayout::build(in)) {
      const float cx = kSvgWidth / 2, cy = kSvgHeight / 2;
      // The root comes first when it has node data; it is drawn as a plain circle here, so the
      // loop below skips depth 0.
      if (!ring->segments.empty() && ring->segments.front().depth == 0) {
        svg_write_circle(w, cx, cy, ring->center_radius, StraightColor::from_premultiplied(ring->center_color));
        if (ring->center_label_radius) {
          // With ten levels around the disc the label radius is 86.25 and the font about 30.2
          // pixels; with eight or fewer the cap of 36 applies.
          const float font = std::clamp(0.35f * *ring->center_label_radius, 6.0f, 36.0f);
          svg_write_center_label(w, format_size(snapshot.node(root).size, settings.size_format, settings.size_base_1000),
                                 cx, cy, font, text);
        }
      }
      const StraightColor outline = StraightColor::from_premultiplied(v.colors.ring_outline);
      for (const RingSegment& s : ring->segments)
        if (s.depth > 0)
          svg_write_ring_segment(w, cx, cy, s.inner_radius, s.outer_radius, s.start_angle, s.sweep,
                                 StraightColor::from_premultiplied(s.color), outline);
    }
  }
  svg_write_end(w);
  return std::move(w.text);
}

Status write_chart_file(const std::string& path, std::string_view text, bool replace) {
  auto file = PartialFile::create_beside(path, ".svg-partial-");
  if (!file) return fail(std::move(file.error()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // Nothing reaches `path` before one of the commits, so a failed write leaves an existing file
  // there as it was.
  if (Status s = file->write_all({bytes, text.size()}); !s) return s;
  return replace ? file->commit(path) : file->commit_new(path);
}

}  // namespace qv
