#pragma once
// What the treemap and the ring chart do alike: read the wheel and zoom
// input, publish the hovered node to the status bar, show a node's tooltip,
// mark nodes by modifier clicks and Command+A, reveal a file in the tree
// view, and keep the one context menu of a chart open on its node.
//
// Interface thread only; inside the central panel, with the shown
// snapshot read-locked by the frame.

#include <cstdint>
#include <optional>
#include <span>

#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fscharts/chart_navigation.hpp"

namespace qv {

namespace ui {
class UiContext;
}

// The view's chart root: the chart focus, else the snapshot root.
NodeId chart_root_of(const ViewFrame& frame);
// The selected node when it lies in the shown snapshot.
std::optional<NodeId> chart_selected(const ViewFrame& frame);
// The root's colour position in the unfocused chart; 0 when it draws none.
uint64_t chart_root_color_index(const ViewFrame& frame, NodeId root);
// The four arrow keys without modifiers, consumed.
ChartArrows consume_chart_arrows(ui::UiContext& ui);

// This frame's zoom decision from the pointer: the wheel with Command held
// is the zoom factor (1.1 per notch), otherwise the vertical scroll (50
// points per notch).
ChartZoom chart_zoom_input();

// The chart summary of the status bar: the node's path and size, none
// without a node.
void publish_chart_summary(RenderContext& app, const ViewFrame& frame, std::optional<NodeId> node);

// The tooltip at the pointer: the node's path above its size.
void chart_tooltip(ui::UiContext& ui, const ViewFrame& frame, NodeId node, uint64_t size);

// A Command click toggles the node's mark and a Shift click adds it (a
// repaint asked for); with the command palette open any click is taken and
// does nothing. True when the click was taken.
bool chart_modifier_click(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame, NodeId node);

// Whether Command+A is pressed and free to act: no text field holds the
// keyboard focus (`focus_free`) and the palette is closed. Consumes it
// then and replaces the marks by `shown`.
bool chart_select_all(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame, bool focus_free,
                      std::span<const NodeKey> shown);

// A click on a file: the tree view shows it revealed and selected.
void reveal_file_in_tree(RenderContext& app, const ViewFrame& frame, NodeId node);

// The chart's context menu under the popup id `popup` (in the current id
// scope): opened for `open_for` when set
// (a secondary click on a node), then drawn while open with the node
// commands of its node.
void chart_context_menu(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, const char* popup,
                        std::optional<NodeId> open_for);

}  // namespace qv
