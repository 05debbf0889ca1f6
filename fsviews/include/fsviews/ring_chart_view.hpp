#pragma once
// The ring chart view's painting of annular segments: a filled mesh of
// about one step per 6 pixels of outer arc (6 to 96 steps), and its closed
// outline. Angles are radians from 12 o'clock, clockwise on screen.
//
// Interface thread only; inside a toolkit window.

#include "app_fs/theme/color.hpp"

struct ImDrawList;

namespace qv {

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
