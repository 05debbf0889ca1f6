#pragma once
// The performance widget at the foot of the tasks panel: three rows (frame
// time, working set, CPU), each with its label, its value and an area graph
// of the last 60 samples between them; hovering the graphs reads all three
// at the same position. The figures are app_fs's PerformanceState (a
// StateMap resource shared with the memory window).
//
// Interface thread only; at the layout cursor.

#include <deque>

#include "app_fs/render_context.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

struct PerformanceState;

// Polls the figures, takes a sample (at most every 500 ms), draws the rows
// and asks for a repaint after 500 ms.
void draw_performance_widget(RenderContext& app, ui::UiContext& ui);

// The three rows for the figures given.
void draw_performance_graphs(ui::UiContext& ui, const PerformanceState& state, bool decimal_sizes);

}  // namespace qv
