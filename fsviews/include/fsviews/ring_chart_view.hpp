#pragma once
// The ring chart view (the Ring view mode): the view header over a ring
// chart of the chart root, its size in the middle. A click on a folder
// segment or the wheel zooms in; a click in the middle, Escape or the wheel
// zooms out; a click on a file reveals it in the tree view; the arrow keys
// move the selection between rings and siblings (Up on a child of the
// chart root goes one ring out); Command and Shift clicks mark; Command+A
// marks every drawn segment; a secondary click opens the node's menu. The
// hovered node goes to the status bar.
//
// The layout is kept while the chart data, root, radius, palette mode,
// theme and root colour stay the same and no size animation runs.
//
// Interface thread only; inside the central panel, with the shown
// snapshot read-locked by the frame.

#include "app_fs/app_host.hpp"
#include "app_fs/theme/color.hpp"
#include "app_fs/view_model/view_frame.hpp"

struct ImDrawList;

namespace qv {

namespace ui {
class UiContext;
}

// The show function of the Ring view mode.
void show_ring_chart_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame);

// Segment painting: a filled mesh of about one step per 6 pixels of outer
// arc, and its closed outline. Angles are radians from 12 o'clock,
// clockwise on screen.
// The number of steps of a segment's arcs: clamp(ceil(|outer × sweep| / 6), 6, 96).
int ring_segment_steps(float outer_radius, float sweep);

// Fills the segment with `color` (premultiplied).
void paint_ring_segment(ImDrawList* list, ui::Color color, float cx, float cy, float inner_radius,
                        float outer_radius, float start_angle, float sweep);
// Strokes its closed outline; a width of 0 or less or a transparent colour
// draws nothing.
void stroke_ring_segment(ImDrawList* list, float width, ui::Color color, float cx, float cy, float inner_radius,
                         float outer_radius, float start_angle, float sweep);

}  // namespace qv
