/*
 * Draws the ring chart and handles its input in one pass per frame. show_ring_chart_view reserves
 * the area, reuses or rebuilds a layout cached in the UI's temporary storage, and paints the
 * segments while finding the one under the pointer. That hit then feeds the menu, summary, zoom,
 * tooltip and click handling. Zooming out and modifier clicks are tried before a plain segment
 * click, and either one ends the frame's handling when it succeeds.
 */
#include "fsviews/ring_chart_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app_fs/view/zoom.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "chart_actions.hpp"
#include "fscharts/ring_layout.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/format.hpp"
#include "fsviews/breadcrumb_bar.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

// Screen y grows downwards, so a growing angle moves clockwise.
ImVec2 on_circle(float cx, float cy, float r, float theta) { return ImVec2(cx + r * std::cos(theta), cy + r * std::sin(theta)); }

// What the layout was built for. The map is held, so its address names it
// for as long as the cache lives.
struct RingCacheKey {
  std::shared_ptr<const ViewNodeMap> nodes;
  NodeId root = 0;
  float radius = 0;
  uint8_t palette_mode = 0;
  bool dark = false;
  uint64_t color_index = 0;
  // The map is compared by address and not by content, so a new map forces a rebuild even if its
  // sizes are equal.
  bool operator==(const RingCacheKey&) const = default;
};

// Both members are empty until the first build. A key without a layout means the build for that
// key gave nothing.
struct RingLayoutCache {
  std::optional<RingCacheKey> key;
  std::optional<RingLayout> layout;
};

// The top node is expressed as no focus at all.
std::optional<NodeId> focus_of(NodeId node) { return node == kRootId ? std::nullopt : std::optional<NodeId>(node); }

// The ring's keys on the selected node; every change asks for a frame.
void ring_keys(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame, NodeId root, NodeId s) {
  const Snapshot& snap = *frame.primary;
  const uint16_t slot = frame.primary_slot;
  // The key press is consumed before the node is checked, so Space on the root or on a file is
  // taken too and has no effect here.
  if (ui.input().consume_key(ui::Key::Space) && s != root && is_folder(snap.node(s).flags)) {
    select_node_with_focus(app, s, s, slot);
    return;
  }
  if (!frame.chart) return;
  const ChartKeyMove move = chart_arrow_move(snap, *frame.chart, root, s, consume_chart_arrows(ui));
  if (move.kind == ChartKeyMove::Kind::Select) {
    select_node_keep_focus(app, move.node, slot, std::nullopt, true);
  } else if (move.kind == ChartKeyMove::Kind::UpFromChart) {
    // Going up selects the current root and moves the focus to its parent. The focus is cleared
    // when that parent is the top node, or when the root is its own parent.
    const NodeId parent = snap.node(root).parent;
    select_node_keep_focus(app, root, slot, parent == root ? std::nullopt : focus_of(parent), false);
  }
}

}  // namespace

// One step per 6 units of outer arc, kept between 6 and 96. Radius 100 with a quarter turn gives
// 157.1 / 6, rounded up to 27; a full turn gives 105 and is cut to 96.
int ring_segment_steps(float outer_radius, float sweep) {
  const float steps = std::ceil(std::fabs(outer_radius * sweep) / 6.0f);
  // Written as a negation so that NaN also ends up at 6 and never reaches the integer cast.
  if (!(steps >= 6)) return 6;
  return static_cast<int>(std::min(steps, 96.0f));
}

// Fills the segment as a strip of n quads, with vertices written in pairs, outer before inner.
// Angle 0 is at the top and a positive sweep runs clockwise.
void paint_ring_segment(ImDrawList* list, ui::Color color, float cx, float cy, float inner_radius,
                        float outer_radius, float start_angle, float sweep) {
  const int n = ring_segment_steps(outer_radius, sweep);
  const ImU32 col = color.to_imu32();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // The counts must match the writes below exactly: n quads of 6 indices and n + 1 vertex pairs.
  // For n = 6 that is 36 indices and 14 vertices.
  list->PrimReserve(6 * n, 2 * (n + 1));
  // Read after PrimReserve, because reserving can start a new vertex offset and reset the current
  // index.
  const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (int j = 0; j <= n; ++j) {
    // The quarter turn moves angle 0 from the right-hand side to the top.
    const float theta = start_angle - std::numbers::pi_v<float> / 2 + sweep * static_cast<float>(j) / n;
    list->PrimWriteVtx(on_circle(cx, cy, outer_radius, theta), uv, col);
    list->PrimWriteVtx(on_circle(cx, cy, inner_radius, theta), uv, col);
  }
  for (int j = 0; j < n; ++j) {
    // Step j joins pair j to pair j + 1 with two triangles. For j = 1 they use the vertices base +
    // 2 to base + 5.
    const auto a = static_cast<ImDrawIdx>(base + 2 * j);
    list->PrimWriteIdx(a);
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 3));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
  }
}

// Follows the outer arc forwards and the inner arc backwards, then closes the path. It takes its
// step count from the same function as the fill, so the outline lies on the filled edges.
void stroke_ring_segment(ImDrawList* list, float width, ui::Color color, float cx, float cy, float inner_radius,
                         float outer_radius, float start_angle, float sweep) {
  // The negated test also turns away a NaN width.
  if (!(width > 0) || color.a == 0) return;
  const int n = ring_segment_steps(outer_radius, sweep);
  const float top = std::numbers::pi_v<float> / 2;
  for (int j = 0; j <= n; ++j)
    list->PathLineTo(on_circle(cx, cy, outer_radius, start_angle - top + sweep * static_cast<float>(j) / n));
  for (int j = n; j >= 0; --j)
    list->PathLineTo(on_circle(cx, cy, inner_radius, start_angle - top + sweep * static_cast<float>(j) / n));
  list->PathStroke(color.to_imu32(), ImDrawFlags_Closed, width);
}

// Shows one frame of the chart at the layout cursor. Without a primary snapshot nothing is drawn;
// without chart nodes the header is shown and the area reserved, but no segment appears.
void show_ring_chart_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  RenderContext& app = host.as_any();
  if (frame.primary == nullptr) return;
  const ViewInputs& in = frame.inputs;
  const Snapshot& snap = *frame.primary;
  const uint16_t slot = frame.primary_slot;
  // 1. The region.
  const ImVec2 origin = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
  // Negated so that a NaN size returns as well as a zero or negative one.
  if (!(avail.x > 0) || !(avail.y > 0)) return;
  // 2. Escape presses are the ring's.
  const bool escape = ui.input().consume_key(ui::Key::Escape);
  // 3. The header.
  if (!(avail.y - kViewHeaderHeight > 0)) return;
  const NodeId root = chart_root_of(frame);
  if (show_view_header(host, ui, frame, root)) return;
  // 4. The chart area, one widget.
  const ChartRect chart{origin.x, origin.y + kViewHeaderHeight, origin.x + avail.x, origin.y + avail.y};
  // The whole area is a single click target. Segments are not widgets of their own; they are hit
  // by angle and distance further down.
  ImGui::SetCursorScreenPos(ImVec2(chart.x0, chart.y0));
  ImGui::Dummy(ImVec2(chart.width(), chart.height()));
  const ui::Response response =
      ui::interact(ui, ui::Rect{chart.x0, chart.y0, chart.x1, chart.y1}, ImGui::GetID("ring_chart"), ui::SenseClick);
  // 5. Colours and the instant.
  const uint64_t color_index = chart_root_color_index(frame, root);
  const MonotonicTime now = ui.now();
  const ui::ThemeVisuals visuals = ui::theme_visuals(!ui.dark_mode());
  const ui::Palette palette = ui::chart_palette(ui.dark_mode(), visuals.panel_fill);
  // 6. Geometry.
  const ChartRect inner = chart.shrunk(6);
  // Half the shorter side, so an inner area of 388 by 288 gives a radius of 144. A NaN height
  // falls back to half the width.
  const float radius = std::isnan(inner.height()) ? inner.width() / 2 : std::min(inner.width(), inner.height()) / 2;
  const float cx = (inner.x0 + inner.x1) / 2, cy = (inner.y0 + inner.y1) / 2;
  // 7. The layout, kept while nothing it depends on changes.
  if (!frame.chart) return;
  const bool sizes_move = ViewNodeCache::is_animating(*frame.chart, now);
  auto cache = ui.temp().get_or_create<RingLayoutCache>(ImGui::GetID("ring_layout"));
  const RingCacheKey key{frame.chart, root, radius, static_cast<uint8_t>(in.palette_mode), ui.dark_mode(), color_index};
  // The key holds no time, so while sizes are animating the layout has to be rebuilt each frame
  // even though the key is equal.
  if (sizes_move || cache->key != key) {
    RingLayoutInputs layout_in;
    layout_in.now = now;
    layout_in.nodes = frame.chart.get();
    layout_in.palette = &palette;
    layout_in.palette_mode = static_cast<uint8_t>(in.palette_mode);
    layout_in.root = root;
    layout_in.color_index = color_index;
    layout_in.radius = radius;
    cache->layout = RingLayout::build(layout_in);
    // Stored even when the build gave no layout, so a build that yields nothing isn't repeated for
    // the same key while sizes rest.
    cache->key = key;
  }
  if (!cache->layout) return;
  const RingLayout& layout = *cache->layout;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->PushClipRect(ImVec2(inner.x0, inner.y0), ImVec2(inner.x1, inner.y1), true);
  // 8. Command+A marks the drawn node segments.
  bool select_all = false;
  for (const ui::KeyEvent& e : ui.input().keys())
    if (e.pressed && !e.consumed && e.key == ui::Key::A && e.modifiers.command()) select_all = true;
  if (select_all) {
    // Segments without a node and the one at depth 0 are left out of the selection.
    std::vector<NodeKey> shown;
    for (const RingSegment& seg : layout.segments)
      if (seg.node && seg.depth > 0) shown.push_back(NodeKey{*seg.node, slot});
    chart_select_all(app, ui, frame, !ui.focus().focused().has_value(), shown);
  }
  // 9. The root's size in the middle.
  if (layout.center_label_radius && snap.contains(root)) {
    const std::string text = format_size(snap.node(root).size, in.size_format, in.decimal_sizes);
    // The text scales with the middle: a radius of 60 gives size 21, 10 is raised to 6 and 200 is
    // cut to 36.
    const float size = std::clamp(0.35f * *layout.center_label_radius, 6.0f, 36.0f);
    if (ImFont* font = ui.fonts().imfont(ui.fonts().font(ui::FontFamily::Proportional, size))) {
      const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
      painter->AddText(font, size, ImVec2(cx - extent.x / 2, cy - extent.y / 2), visuals.text().to_imu32(),
                       text.c_str());
    }
  }
  // 10, 11. The pointer; a click in the middle.
  std::optional<RingPointer> pointer;
  // The pointer stays empty when the chart isn't hovered or the mouse position is invalid, and
  // then no segment can be hit.
  if (response.hovered) {
    const ImVec2 m = ImGui::GetMousePos();
    if (ImGui::IsMousePosValid(&m)) pointer = ring_pointer(ChartPoint{cx, cy}, ChartPoint{m.x, m.y});
  }
  const bool centre_click = response.clicked && pointer && pointer->dist <= layout.center_radius;
  // 12. The segments.
  std::optional<NodeId> hovered, clicked;
  const ui::Color highlight = visuals.colors.ring_overlay;
  for (const RingSegment& seg : layout.segments) {
    // Tested before the depth check, so a depth 0 segment can be hovered and clicked although it
    // is not painted.
    const bool hit = seg.node && pointer && seg.hit(pointer->angle, pointer->dist);
    if (hit) {
      hovered = seg.node;
      if (response.clicked) clicked = seg.node;
    }
    if (seg.depth == 0) continue;
    paint_ring_segment(painter, seg.color, cx, cy, seg.inner_radius, seg.outer_radius, seg.start_angle, seg.sweep);
    // A segment that stands for no node gets its fill only: no outline, highlight, mark or record.
    if (!seg.node) continue;
    stroke_ring_segment(painter, 1, visuals.colors.ring_outline, cx, cy, seg.inner_radius, seg.outer_radius,
                        seg.start_angle, seg.sweep);
    const NodeKey key{*seg.node, slot};
    // Hover and selection share one overlay, which is painted once even when both apply.
    if (hit || (chart_selected(frame) == seg.node))
      paint_ring_segment(painter, highlight, cx, cy, seg.inner_radius, seg.outer_radius, seg.start_angle, seg.sweep);
    if (in.marks && in.marks->own_mark(key).value_or(0) != 0)
      stroke_ring_segment(painter, 3, visuals.selection_stroke.color, cx, cy, seg.inner_radius, seg.outer_radius,
                          seg.start_angle, seg.sweep);
    if (ui.a11y().recording()) {
      // The point of the segment that hits it: the middle of its band and arc.
      const float r = (seg.inner_radius + seg.outer_radius) / 2;
      // The box around a wide arc can have its centre outside the arc, so a tiny box at this point
      // is recorded instead. With radii 50 and 80, start 0 and a quarter turn, r is 65 and the
      // point lies about 46 right of and 46 above the centre.
      const ImVec2 at = on_circle(cx, cy, r, seg.start_angle + seg.sweep / 2 - std::numbers::pi_v<float> / 2);
      ui.a11y().describe(0, ui::Role::Button, frame.node_name(key), ui::Rect{at.x - 1, at.y - 1, at.x + 1, at.y + 1},
                         ui::WidgetState{hit});
    }
  }
  // The middle, which zooms out: named after the chart root.
  if (ui.a11y().recording()) {
    const float c = layout.center_radius;
    ui.a11y().describe(response.id, ui::Role::Button, frame.node_name(NodeKey{root, slot}),
                       ui::Rect{cx - c, cy - c, cx + c, cy + c}, ui::WidgetState{response.hovered});
  }
  // Pairs with the PushClipRect before the segments. A return added in between would leave the
  // clip active for whatever the window draws next.
  painter->PopClipRect();
  // 13, 14. The context menu of the hovered node.
  chart_context_menu(host, ui, frame, "##ring_menu",
                     response.secondary_clicked && hovered ? hovered : std::optional<NodeId>());
  // 15. Frames while sizes move.
  if (sizes_move) ui.request_repaint();
  // 16. The status bar.
  publish_chart_summary(app, frame, hovered);
  // 17. Wheel and zoom input over the chart.
  if (response.hovered) {
    // Zooming in needs a hovered folder other than the current root; over a file or the root the
    // input does nothing.
    switch (chart_zoom_input()) {
      case ChartZoom::In:
        if (hovered && *hovered != root && is_folder(snap.node(*hovered).flags))
          select_node_with_focus(app, *hovered, *hovered, slot);
        break;
      case ChartZoom::Out: zoom_out_one_level(app); break;
      case ChartZoom::None: break;
    }
  }
  // 18. The cursor.
  if (hovered || (pointer && pointer->dist <= layout.center_radius && in.chart_focus))
    ui.set_cursor(ui::CursorShape::PointingHand);
  // 19. The tooltip.
  if (hovered) {
    // Uses the size at the current instant of the animation, so the tooltip agrees with the moving
    // rings; a node not in the chart map shows its snapshot size.
    const auto entry = frame.chart->find(*hovered);
    chart_tooltip(ui, frame, *hovered,
                  entry != frame.chart->end() ? animated_size(entry->second, now) : snap.node(*hovered).size);
  }
  // 20. Keys on the selected node.
  if (const std::optional<NodeId> s = chart_selected(frame)) ring_keys(app, ui, frame, root, *s);
  // 21. Zooming out by Escape or a plain click in the middle.
  const ui::Modifiers mods = ui.input().modifiers();
  // With Command or Shift held, a click in the middle doesn't zoom out and is left to the modifier
  // handling below. If zooming out reports false, the click handling carries on.
  if (escape || (centre_click && !mods.command() && !mods.shift)) {
    if (zoom_out_one_level(app)) return;
  }
  // 22. A click on a segment.
  if (!clicked || chart_modifier_click(app, ui, frame, *clicked)) return;
  // From here it is a plain click: a file is revealed in the tree, a folder gets selection and
  // focus, and the current root is left as it is.
  const NodeId v = *clicked;
  if (!is_folder(snap.node(v).flags))
    reveal_file_in_tree(app, frame, v);
  else if (v != root)
    select_node_with_focus(app, v, v, slot);
}

}  // namespace qv
