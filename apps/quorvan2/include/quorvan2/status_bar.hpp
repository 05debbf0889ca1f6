#pragma once
// The status bar's row: what the view shows (or the last error, or why
// nothing is shown), the size under the pointer in the charts and the free
// space of the drive that holds the current snapshot file, laid out as a
// compacting row (the sizes lose their captions when the row is narrow).
//
// Interface thread only.

#include "app_fs/panels/status_bar_parts.hpp"
#include "app_fs/render_context.hpp"
#include "uiutils/widgets/compacting.hpp"

namespace qv {

struct ViewFrame;

namespace ui {
class UiContext;
}

// The chooser's inputs from the application and the frame of the shown
// source (none when no snapshot is open, the lock was missed or the view
// data was not ready by the deadline).
StatusBarInputs status_bar_inputs(RenderContext& app, const ViewFrame* frame);

// The row's line for the chosen parts.
ui::StatusBarLine status_bar_line(const StatusBarParts& parts);

// The row for this frame: builds the shown source's frame within 100 ms
// (else asks for a repaint after 16 ms and goes on without it), chooses the
// parts and draws them with compacting_row.
void status_bar(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
