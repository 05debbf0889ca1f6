#pragma once
// The memory window's contents: the process's working set and the
// estimated breakdown of the application's own data (app_fs
// panels/memory_breakdown.hpp), each byte count as a binary-unit memory
// size, with the total of the rows.
//
// Interface thread only.

#include <cstdint>
#include <string_view>

#include "app_fs/render_context.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

// Draws the window's body for this frame.
void memory_window_contents(RenderContext& app, ui::UiContext& ui);
// One row: the label on the left, the size at the right edge.
void memory_breakdown_row(ui::UiContext& ui, std::string_view label, uint64_t bytes);
// The total row ("Total (estimated):" in the strong colour).
void memory_total_row(ui::UiContext& ui, uint64_t total);

}  // namespace qv
