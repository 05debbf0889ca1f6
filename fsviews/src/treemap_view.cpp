/*
 * Draws a folder's nodes as nested cells and turns pointer and key input on them into zooms and
 * selections. show_treemap_view picks the charts for the frame: one settled chart, or the two of a
 * running zoom. Each becomes a PassInput, which lay_out turns into cells and paint_treemap draws,
 * noting the hovered, clicked and right-clicked nodes in the shared PaintContext. Zooms and key
 * moves are handled after the painting, and not while a zoom is running. The cells of a settled
 * chart are kept between frames in a TreemapCellCache.
 */
#include "fsviews/treemap_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app_fs/view_model/view_operations.hpp"
#include "chart_actions.hpp"
#include "fscharts/chart_colors.hpp"
#include "fsviews/breadcrumb_bar.hpp"
#include "fstree/snapshot.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

constexpr float kLabelSize = 14;

ImFont* label_font(ui::UiContext& ui) {
  return ui.fonts().imfont(ui.fonts().font(ui::FontFamily::Proportional, kLabelSize));
}

ui::Rect to_rect(const ChartRect& r) { return ui::Rect{r.x0, r.y0, r.x1, r.y1}; }

// Nothing is clamped, so rectangles that do not overlap give an inverted result: spans 0..10 and
// 20..30 give x0 = 20 and x1 = 10. paint_treemap tests both extents before it makes a widget from
// one.
ChartRect intersect(const ChartRect& a, const ChartRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The laid-out cells of one pass, in the layout's order (parents first).
using Cells = std::vector<TreemapCell>;

// What the cells were laid out for. The map is held, so its address names
// it for as long as the cache lives.
struct TreemapCacheKey {
  std::shared_ptr<const ViewNodeMap> nodes;
  NodeId root = 0;
  ChartRect area;
  uint8_t palette_mode = 0;
  bool dark = false;
  uint64_t color_index = 0;
  bool operator==(const TreemapCacheKey&) const = default;
};

struct TreemapCellCache {
  // Empty until the first layout, and an empty optional differs from every key, so the first
  // comparison leads to a layout.
  std::optional<TreemapCacheKey> key;
  Cells cells;
};

// The node data of the frame and the settings of one pass.
struct PassInput {
  // Borrowed: the map belongs to the frame or to a zoom transition, which has to outlive the pass.
  const ViewNodeMap* nodes = nullptr;
  NodeId root = 0;
  // Set for the chart that moves during a zoom, unset for one that stands still.
  std::optional<ScreenMapping> mapping;
  float alpha = 1;
  // False for both charts of a running zoom: their cells are painted but get no widgets and no
  // hover.
  bool interactive = false;
};

// What the frame's passes share and report back.
struct PaintContext {
  const ViewFrame* frame = nullptr;
  AppHost* host = nullptr;
  ImDrawList* painter = nullptr;
  ChartRect clip;
  MonotonicTime now{};
  ui::ThemeVisuals visuals;
  ui::Palette palette;
  std::optional<NodeId> selected;
  std::optional<NodeId> hovered;
  std::optional<NodeId> clicked;
  std::optional<ChartRect> clicked_rect;
  std::optional<NodeId> menu_for;
  bool escape_left_cell = false;  // Escape released a cell's keyboard focus
};

Cells lay_out(ui::UiContext& ui, const PaintContext& ctx, const PassInput& pass, ChartRect area,
              uint64_t color_index) {
  TreemapLayout layout;
  layout.now = ctx.now;
  layout.snapshot = ctx.frame->primary;
  layout.nodes = pass.nodes;
  layout.palette = &ctx.palette;
  layout.outline_colors = {ctx.visuals.colors.treemap_outline, ctx.visuals.colors.treemap_outline_hidden};
  layout.mapping = pass.mapping;
  layout.palette_mode = static_cast<uint8_t>(ctx.frame->inputs.palette_mode);
  Cells cells;
  layout.layout_node(
      area, pass.root, 0, color_index, [&](std::string_view text) { return measure_treemap_label(ui, text); },
      [&](const TreemapCell& cell) {
        // Each cell is copied out, so the list stays usable after the layout object is gone.
        cells.push_back(cell);
        return false;
      });
  return cells;
}

// The deepest drawn cell under the pointer: the last one in layout order.
const TreemapCell* cell_under(const Cells& cells, ChartRect clip, ChartPoint p) {
  // Parents come before their children, so walking backwards meets a child before the parent that
  // surrounds it. Cells are cut to the clip first, so a hidden part of a cell is not hit.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (intersect(it->screen_rect, clip).contains(p)) return &*it;
  return nullptr;
}

// One pass over laid-out cells: widgets, painting, the hovered and clicked
// cell, Command+A.
void paint_treemap(ui::UiContext& ui, PaintContext& ctx, const Cells& cells, const PassInput& pass) {
  const ViewFrame& frame = *ctx.frame;
  const ViewInputs& in = frame.inputs;
  const uint16_t slot = frame.primary_slot;
  // The key press is only noted here. It is acted on after the loop, once shown holds every cell
  // and focus_free is final.
  bool select_all = false;
  if (pass.interactive)
    for (const ui::KeyEvent& e : ui.input().keys())
      if (e.pressed && !e.consumed && e.key == ui::Key::A) select_all = true;
  // True when nothing has the keyboard focus. The loop also sets it when one of the cells has it,
  // so focus held by some other widget is what leaves it false.
  bool focus_free = !ui.focus().focused().has_value();
  std::vector<NodeKey> shown;
  // Found before the loop, because each cell needs to know while it is painted whether it is the
  // hovered one. At most one cell is.
  const TreemapCell* under = nullptr;
  // The flag keeps the hover alive while an item is active, such as a cell on which the mouse
  // button is held down.
  if (pass.interactive && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    const ImVec2 m = ImGui::GetMousePos();
    under = cell_under(cells, ctx.clip, ChartPoint{m.x, m.y});
  }
  bool pointer_click = false;
  const std::optional<uint32_t> escaped = ui.focus().escaped();
  ImGui::PushID("treemap_view");
  for (const TreemapCell& c : cells) {
    if (select_all) shown.push_back(NodeKey{c.node, slot});
    // The id comes from the node and not from the cell's place in the list, so a node keeps its
    // focus when a new layout moves it.
    const uint32_t id = ImGui::GetID(reinterpret_cast<const void*>(static_cast<uintptr_t>(c.node)));
    if (ui.focus().has_focus(id)) focus_free = true;
    if (escaped == id) ctx.escape_left_cell = true;
    // Compares addresses, so the loop must go over the very vector that cell_under searched, and
    // by reference.
    const bool hovered = &c == under;
    if (pass.interactive) {
      const ChartRect r = intersect(c.screen_rect, ctx.clip);
      if (r.x1 > r.x0 && r.y1 > r.y0) {
        const ui::Response resp = ui::interact(ui, to_rect(r), id, ui::SenseClick | ui::SenseFocus);
        // An activated cell is taken as it is. A click only raises a flag, since cells overlap
        // their parents; after the loop the deepest cell under the pointer is taken, and it
        // replaces an activated one.
        if (resp.activated) {
          ctx.clicked = c.node;
          ctx.clicked_rect = c.rect;
        } else if (resp.clicked) {
          pointer_click = true;
        }
        if (ui.a11y().recording() && c.label)
          ui.a11y().describe(id, ui::Role::Button, *c.label, to_rect(r), ui::WidgetState{hovered, resp.has_focus});
      }
    }
    // The marks may be null, and a node without a mark of its own counts as 0, so both cases give
    // an unmarked cell.
    const bool marked = in.marks && in.marks->own_mark(NodeKey{c.node, slot}).value_or(0) != 0;
    const TreemapCellLook look{pass.alpha, marked, hovered || ctx.selected == c.node};
    paint_treemap_cell(ctx.painter, ui, ctx.visuals, c, look, to_rect(ctx.clip));
  }
  ImGui::PopID();
  if (under) {
    ui.set_cursor(ui::CursorShape::PointingHand);
    ctx.hovered = under->node;
    // A cell with node data shows its size at the frame's instant, so the tooltip follows a
    // running size animation. A cell without data falls back to the size in the snapshot.
    const uint64_t size = under->data ? animated_size(*under->data, ctx.now) : frame.primary->node(under->node).size;
    chart_tooltip(ui, frame, under->node, size);
    if (pointer_click) {
      ctx.clicked = under->node;
      ctx.clicked_rect = under->rect;
    }
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ctx.menu_for = under->node;
  }
  if (select_all && chart_select_all(ctx.host->as_any(), ui, frame, focus_free, shown)) ui.request_repaint();
}

}  // namespace

// Returns the height of the text on one unwrapped line, not its width. Without a font the nominal
// label size, 14, stands in.
float measure_treemap_label(ui::UiContext& ui, std::string_view text) {
  ImFont* font = label_font(ui);
  if (font == nullptr) return kLabelSize;
  return font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, text.data(), text.data() + text.size()).y;
}

// The strokes go over the fill in a fixed order. The mark is inset by 2 on each side, so the
// outline stays visible around it, while the highlight lies exactly on the outline and covers it.
void paint_treemap_cell(ImDrawList* list, ui::UiContext& ui, const ui::ThemeVisuals& visuals,
                        const TreemapCell& cell, const TreemapCellLook& look, ui::Rect clip) {
  const ui::Rect r = to_rect(cell.screen_rect);
  auto packed = [&](ui::Color c) { return fade_color(c, look.alpha).to_imu32(); };
  list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), packed(cell.fill), 2);
  ui::stroke_inside(list, r, packed(cell.outline_color), 1, 2);
  if (look.marked)
    ui::stroke_inside(list, ui::Rect{r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, packed(visuals.selection_stroke.color),
                      3, 2);
  if (look.highlighted) ui::stroke_inside(list, r, packed(visuals.colors.chart_highlight), 1, 2);
  if (!cell.label || cell.label->empty()) return;
  ImFont* font = label_font(ui);
  if (font == nullptr) return;
  const ui::Rect h = to_rect(cell.header_rect);
  // The text is cut to the part of the header inside the clip. With a header at x 10..60 and a
  // clip at x 70..200 the box runs from 70 to 60, which the next test rejects, so no text is
  // drawn.
  const ImVec4 box(std::max(h.x0, clip.x0), std::max(h.y0, clip.y0), std::min(h.x1, clip.x1), std::min(h.y1, clip.y1));
  if (box.z <= box.x || box.w <= box.y) return;
  const ui::Color text = cell.data && cell.data->hidden ? visuals.weak_text() : visuals.text();
  const std::string& label = *cell.label;
  list->AddText(font, kLabelSize, ImVec2(cell.label_pos.x, cell.label_pos.y), packed(text), label.data(),
                label.data() + label.size(), 0, &box);
}

void show_treemap_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  RenderContext& app = host.as_any();
  if (frame.primary == nullptr) return;
  const ViewInputs& in = frame.inputs;
  const uint16_t slot = frame.primary_slot;
  // 1. The region.
  const ImVec2 origin = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
  if (!(avail.x > 0) || !(avail.y > 0)) return;
  // 2. Escape presses, left in the input.
  bool escape = false;
  for (const ui::KeyEvent& e : ui.input().keys())
    if (e.pressed && !e.consumed && e.key == ui::Key::Escape) escape = true;
  // 3, 4. Areas, colours, the instant.
  const ChartRect chart{origin.x, origin.y + kViewHeaderHeight, origin.x + avail.x, origin.y + avail.y};
  const ChartRect area = chart.shrunk(2);
  PaintContext ctx;
  ctx.frame = &frame;
  ctx.host = &host;
  ctx.now = ui.now();
  ctx.visuals = ui::theme_visuals(!ui.dark_mode());
  ctx.palette = ui::chart_palette(ui.dark_mode(), ctx.visuals.panel_fill);
  ctx.selected = chart_selected(frame);
  const NodeId root = chart_root_of(frame);
  // 5. The header.
  if (show_view_header(host, ui, frame, root)) return;
  // A region no taller than the header leaves no room for the chart. The header is already shown
  // by then, so only the chart is skipped.
  if (!(chart.height() > 0)) return;
  ImGui::SetCursorScreenPos(ImVec2(chart.x0, chart.y0));
  // Drawing through the draw list reserves no space in the window, so this item claims the chart's
  // area for the ImGui layout.
  ImGui::Dummy(ImVec2(chart.width(), chart.height()));
  ctx.painter = ImGui::GetWindowDrawList();
  // Pushed for all the passes and popped after the last one. A return added in between would leave
  // the clip on the window's stack.
  ctx.painter->PushClipRect(ImVec2(chart.x0, chart.y0), ImVec2(chart.x1, chart.y1), true);
  // The pushed rectangle was intersected with the one already active, so the visible part can be
  // smaller than the chart. Reading it back keeps hit tests and widgets to what can be seen.
  const ImVec2 cmin = ctx.painter->GetClipRectMin(), cmax = ctx.painter->GetClipRectMax();
  ctx.clip = ChartRect{cmin.x, cmin.y, cmax.x, cmax.y};
  // 6. The zoom transition.
  std::vector<PassInput> passes;
  bool animating = false;
  std::optional<TreemapTransition> ended;
  if (app.treemap_zoom) {
    const TreemapTransition& z = *app.treemap_zoom;
    const TransitionFrame t = treemap_transition_frame(ctx.now - z.start, area, z.cell, z.direction == 1);
    if (t.animating) {
      animating = true;
      const ScreenMapping mapping{area, t.moving};
      // The moving chart is pushed last, so it is painted on top. In direction 0 that is the new
      // chart, over the old one fading out; in the other it is the old chart, over the new one
      // fading in. At progress 0.25 the old chart has alpha 0.75 in the first case, the new one
      // 0.25 in the second.
      if (z.direction == 0) {
        if (1 - t.progress > 0) passes.push_back({&z.from_chart, z.from_root, std::nullopt, 1 - t.progress, false});
        passes.push_back({&z.to_chart, z.to_root, mapping, 1, false});
      } else {
        passes.push_back({&z.to_chart, z.to_root, std::nullopt, t.progress, false});
        passes.push_back({&z.from_chart, z.from_root, mapping, 1, false});
      }
    } else {
      // The finished transition moves into a local that lives to the end of the function, because
      // the pass below points into its map.
      ended = std::move(app.treemap_zoom);
      // Moving from an optional leaves it engaged, so without the reset the transition would still
      // count as running in the next frame.
      app.treemap_zoom.reset();
      app.chart_focus = ended->to_root == kRootId ? std::nullopt : std::optional<NodeId>(ended->to_root);
      select_node(app, slot, ended->direction == 1 ? ended->from_root : ended->to_root);
      // ctx.selected was read before the selection changed, so it is set again for this frame to
      // highlight the right cell. Direction 1 selects the folder that was left, the other
      // direction the one that was entered.
      ctx.selected = ended->direction == 1 ? ended->from_root : ended->to_root;
      passes.push_back({&ended->to_chart, ended->to_root, std::nullopt, 1, true});
    }
  } else if (frame.chart) {
    passes.push_back({frame.chart.get(), root, std::nullopt, 1, true});
  }
  // 7. The background.
  ctx.painter->AddRectFilled(ImVec2(chart.x0, chart.y0), ImVec2(chart.x1, chart.y1),
                             ctx.visuals.colors.chart_background.to_imu32());
  // 8. The passes; a settled chart reuses its cells.
  const bool sizes_move = frame.chart && ViewNodeCache::is_animating(*frame.chart, ctx.now);
  for (const PassInput& pass : passes) {
    const uint64_t color_index = chart_root_color_index(frame, pass.root);
    // The cache is used only when its key tells the whole story. The key has no time in it, so
    // moving sizes would freeze, and it names frame.chart, while the passes of a running or just
    // ended zoom draw the transition's own maps.
    if (!animating && !ended && !sizes_move) {
      auto cache = ui.temp().get_or_create<TreemapCellCache>(ImGui::GetID("treemap_cells"));
      const TreemapCacheKey key{frame.chart, pass.root, area, static_cast<uint8_t>(in.palette_mode),
                                ui.dark_mode(), color_index};
      if (cache->key != key) {
        cache->cells = lay_out(ui, ctx, pass, area, color_index);
        cache->key = key;
      }
      paint_treemap(ui, ctx, cache->cells, pass);
    } else {
      paint_treemap(ui, ctx, lay_out(ui, ctx, pass, area, color_index), pass);
    }
  }
  ctx.painter->PopClipRect();
  chart_context_menu(host, ui, frame, "##treemap_menu", ctx.menu_for);
  // 9. Frames while anything moves.
  if (sizes_move || animating || ended) ui.request_repaint();
  // 10. The status bar.
  publish_chart_summary(app, frame, ctx.hovered);
  // The header, the context menu and the summary still work during a zoom; the input below waits
  // until it has ended.
  if (animating) return;
  // The cell finder the zoom operations take.
  const auto find_cell = [&](const ViewNodeMap& nodes, NodeId from, ChartRect over, NodeId wanted) {
    TreemapLayout layout;
    layout.snapshot = frame.primary;
    layout.nodes = &nodes;
    layout.palette = &ctx.palette;
    layout.palette_mode = static_cast<uint8_t>(in.palette_mode);
    return find_treemap_cell(layout, over, from, wanted,
                             [&](std::string_view text) { return measure_treemap_label(ui, text); });
  };
  const bool folder_hovered = ctx.hovered && *ctx.hovered != root && is_folder(frame.primary->node(*ctx.hovered).flags);
  // 12. Wheel and zoom input over the chart.
  const ImVec2 m = ImGui::GetMousePos();
  if (ImGui::IsMousePosValid(&m) && chart.contains(ChartPoint{m.x, m.y})) {
    switch (chart_zoom_input()) {
      case ChartZoom::In:
        // The wheel has no clicked rectangle to pass on, so it gives nullopt; the click handler at
        // the end passes the rectangle it noted while painting.
        if (folder_hovered) zoom_treemap_in(app, frame, root, *ctx.hovered, std::nullopt, area, ctx.now, find_cell);
        break;
      case ChartZoom::Out:
        if (in.chart_focus) zoom_treemap_out(app, frame, *in.chart_focus, area, ctx.now, find_cell);
        break;
      case ChartZoom::None: break;
    }
  }
  // 13. Escape.
  if ((escape || ctx.escape_left_cell) && in.chart_focus) {
    zoom_treemap_out(app, frame, *in.chart_focus, area, ctx.now, find_cell);
    return;
  }
  // 14. Keys on the selected node.
  if (ctx.selected && !in.palette_open) {
    const NodeId s = *ctx.selected;
    const Snapshot& snap = *frame.primary;
    bool space_acted = false;
    // consume_key stands first in the condition, so Space is taken from the input even when the
    // selected node is a file or the root and nothing zooms.
    if (ui.input().consume_key(ui::Key::Space) && s != root && is_folder(snap.node(s).flags)) {
      zoom_treemap_in(app, frame, root, s, std::nullopt, area, ctx.now, find_cell);
      space_acted = true;
    }
    // Arrows are skipped after a zoom by Space, so one frame does not start a zoom and also move
    // the selection.
    if (!space_acted && frame.chart) {
      const ChartKeyMove move = chart_arrow_move(snap, *frame.chart, root, s, consume_chart_arrows(ui));
      if (move.kind == ChartKeyMove::Kind::Select) {
        select_node(app, slot, move.node);
      } else if (move.kind == ChartKeyMove::Kind::UpFromChart) {
        // A node that is its own parent is the top of the tree. There is nothing to zoom out to
        // from there, so the root itself is selected.
        if (snap.node(root).parent != root)
          zoom_treemap_out(app, frame, root, area, ctx.now, find_cell);
        else
          select_node(app, slot, root);
      }
    }
  }
  // 15. The clicked cell.
  if (ctx.clicked && !in.palette_open && !chart_modifier_click(app, ui, frame, *ctx.clicked)) {
    // A click that chart_modifier_click handled does not get here. A plain click on the root does
    // nothing, one on a folder zooms in, and one on a file goes to reveal_file_in_tree.
    const NodeId v = *ctx.clicked;
    if (v == root) return;
    if (is_folder(frame.primary->node(v).flags))
      zoom_treemap_in(app, frame, root, v, ctx.clicked_rect, area, ctx.now, find_cell);
    else
      reveal_file_in_tree(app, frame, v);
  }
}

}  // namespace qv
