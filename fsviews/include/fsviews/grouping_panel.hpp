#pragma once
// The grouping panel: two tabs (Categories, Extensions) that break the open
// snapshots down by class or by file extension, a colour switch, and the
// lists whose rows set the views' group filter; plus the two commands that
// open it on a tab. The rules are app_fs's (grouping/grouping_state.hpp,
// grouping/extension_breakdown.hpp); this draws them.
//
// Interface thread only.

#include <memory>
#include <optional>

#include "app/builder.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// "toggle_extensions_panel" and "toggle_categories".
std::unique_ptr<ui::Command> toggle_extensions_panel_command();
std::unique_ptr<ui::Command> toggle_categories_command();

// The panel body: tab row, colour row, then the tab's contents.
void draw_grouping_panel(RenderContext& app, ui::UiContext& ui);

// The snapshot a tab reads, read-locked within 100 ms, with the frame's
// view data; none (and a repaint after 16 ms when a lock was missed) when
// the tab draws nothing more this frame.
std::shared_ptr<ViewFrame> grouping_panel_source(RenderContext& app, ui::UiContext& ui);

// The Extensions tab: the extension rows of every open snapshot (each
// source's cached rows, walked again on a worker when its snapshot
// changed), merged, in the group order.
void draw_extension_table(RenderContext& app, ui::UiContext& ui);

// The Categories tab: classification controls, status, class totals.
void draw_category_section(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
