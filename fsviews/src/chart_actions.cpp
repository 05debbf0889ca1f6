/*
 * Turns wheel, keyboard and click input on a chart into changes of marks, navigation and the
 * status bar summary, and draws the tooltip and the context menu. The functions take their data
 * from the ViewFrame and form node keys by pairing a node id with the frame's primary slot.
 * Modifier clicks and select-all both end in apply_marks. The one thing kept here between frames
 * is the context menu's node, held in the interface's temporary storage.
 */
#include "chart_actions.hpp"

#include <imgui.h>

#include <cmath>

#include "app_fs/render_ctx/row_render_context.hpp"
#include "app_fs/selection/selection_operations.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/format.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

constexpr float kScrollPerNotch = 50;
constexpr float kZoomPerNotch = 1.1f;

// The node the open chart menu belongs to, kept with the popup.
struct ChartMenuTarget {
  NodeId node = 0;
};

}  // namespace

NodeId chart_root_of(const ViewFrame& frame) { return frame.inputs.chart_focus.value_or(kRootId); }

std::optional<NodeId> chart_selected(const ViewFrame& frame) {
  const std::optional<NodeKey>& focused = frame.inputs.tree_table.focused;
  // The source is compared before the node is looked up, because a node number has a meaning only
  // within its own snapshot.
  if (!focused || focused->source != frame.primary_slot || !frame.primary->contains(focused->node))
    return std::nullopt;
  return focused->node;
}

uint64_t chart_root_color_index(const ViewFrame& frame, NodeId root) {
  const ViewInputs& in = frame.inputs;
  const ChartPosition p = chart_contains_node(*frame.primary, in.column_mode, in.show_files,
                                              in.show_package_contents, in.show_allocated_size, root);
  return p.contained ? p.position : 0;
}

ChartArrows consume_chart_arrows(ui::UiContext& ui) {
  ChartArrows keys;
  // Each key is asked for on its own, so two arrows pressed in one frame are both reported.
  keys.left = ui.input().consume_key(ui::Key::ArrowLeft);
  keys.right = ui.input().consume_key(ui::Key::ArrowRight);
  keys.up = ui.input().consume_key(ui::Key::ArrowUp);
  keys.down = ui.input().consume_key(ui::Key::ArrowDown);
  return keys;
}

ChartZoom chart_zoom_input() {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseWheel == 0) return ChartZoom::None;
  // The factor grows by powers: two notches up give 1.1 * 1.1 = 1.21, one notch down gives about
  // 0.91. The scroll amount is 0 here.
  if (io.KeyCtrl) return chart_zoom_gesture(std::pow(kZoomPerNotch, io.MouseWheel), 0);
  // A factor of 1 means no zoom, so only the scroll counts: two notches down give -100.
  return chart_zoom_gesture(1, io.MouseWheel * kScrollPerNotch);
}

void publish_chart_summary(RenderContext& app, const ViewFrame& frame, std::optional<NodeId> node) {
  // The containment test guards the node access below. Path and size are reset together, so the
  // pair never mixes two nodes.
  if (!node || !frame.primary->contains(*node)) {
    app.chart_summary_path.reset();
    app.chart_summary_size.reset();
    return;
  }
  app.chart_summary_path = node_path_text(*frame.primary, *node, frame.inputs.full_paths);
  app.chart_summary_size = frame.primary->node(*node).size;
}

void chart_tooltip(ui::UiContext& ui, const ViewFrame& frame, NodeId node, uint64_t size) {
  const std::string path = node_path_text(*frame.primary, node, frame.inputs.full_paths);
  const std::string text = format_size(size, frame.inputs.size_format, frame.inputs.decimal_sizes);
  ui::BaseStyleScope base;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(path.c_str());
  ImGui::TextUnformatted(text.c_str());
  // Read before EndTooltip, while the tooltip is still the current window. The second value is a
  // size, hence the additions for the far corner.
  const ImVec2 a = ImGui::GetWindowPos(), b = ImGui::GetWindowSize();
  ImGui::EndTooltip();
  ui.a11y().describe(0, ui::Role::Tooltip, path + "\n" + text, ui::Rect{a.x, a.y, a.x + b.x, a.y + b.y}, {});
}

void apply_marks(RenderContext& app, const ViewFrame& frame, std::span<const NodeKey> keys, SelectionAction action) {
  const SourceNodeLookup lookup = frame.lookup();
  // Both generations are handed over: the application's present one with the target, and the one
  // the frame was built with alongside the sources.
  set_marks(SelectionTarget{app.selection, app.snapshot_generation, frame.inputs.checkbox_selection},
            SelectionSources{lookup, frame.inputs.snapshot_generation}, keys, action);
}

bool chart_modifier_click(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame, NodeId node) {
  if (frame.inputs.palette_open) return true;
  const ui::Modifiers m = ui.input().modifiers();
  // A plain click is left to the caller, which sees false.
  if (!m.command() && !m.shift) return false;
  const NodeKey key{node, frame.primary_slot};
  // With both keys held Command wins and the mark toggles. The span points at the local key, so it
  // is good only during this call.
  apply_marks(app, frame, std::span<const NodeKey>(&key, 1),
              m.command() ? SelectionAction::Toggle : SelectionAction::Include);
  ui.request_repaint();
  return true;
}

bool chart_select_all(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame, bool focus_free,
                      std::span<const NodeKey> shown) {
  // Tested before the key is consumed, so that Command+A stays available to a text field holding
  // the focus.
  if (!focus_free || frame.inputs.palette_open) return false;
  ui::Modifiers command;
  command.ctrl = true;
  if (!ui.input().consume_key(ui::Key::A, command)) return false;
  apply_marks(app, frame, shown, SelectionAction::Replace);
  ui.request_repaint();
  return true;
}

void reveal_file_in_tree(RenderContext& app, const ViewFrame& frame, NodeId node) {
  // Works on a copy, so the navigation changes in one step at the end, with the node revealed,
  // focused and scrolled to.
  TreeState state = frame.inputs.tree_table;
  const NodeKey key{node, frame.primary_slot};
  reveal_node_in_tree(frame, state, key);
  state.focus(key);
  state.request_scroll(kScrollCentre);
  replace_navigation(app, std::move(state));
}

void chart_context_menu(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, const char* popup,
                        std::optional<NodeId> open_for) {
  // The popup's id fills the upper 32 bits and a fixed tag the lower ones, so each popup has its
  // own slot. The id depends on the current id scope, which must therefore be the same on each
  // frame.
  const uint64_t slot = (static_cast<uint64_t>(ImGui::GetID(popup)) << 32) | 0x6d656e75u;
  if (open_for) {
    // Stored because the menu stays open over later frames, in which no node is passed in.
    ui.temp().set(slot, std::make_shared<ChartMenuTarget>(ChartMenuTarget{*open_for}));
    ImGui::OpenPopup(popup);
  }
  ui::BaseStyleScope base;
  if (!ImGui::BeginPopup(popup)) return;
  // The snapshot can change while the menu is open; a node it no longer contains leaves the popup
  // without commands, but EndPopup must still follow.
  if (auto target = ui.temp().get<ChartMenuTarget>(slot); target && frame.primary->contains(target->node))
    host.node_context_menu(ui, frame, NodeKey{target->node, frame.primary_slot});
  ImGui::EndPopup();
}

}  // namespace qv
