#pragma once
// The selection panel at the bottom of the window: a head (expand button,
// title, the summary of entries, files, folders and size, "Clear
// selection", and the file commands that act on the whole selection) and a
// body listing the explicit marks as a tree table (inclusions, the
// exceptions inside them, inclusions inside those), each with its size and
// a button that undoes it; a double click or Enter shows the entry's node
// in the tree view. Shown while snapshots are open and something is
// selected.
//
// Interface thread only.

#include <memory>

#include "app/builder.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// "toggle_selection_panel" (Ctrl+J) and "toggle_selection_checkboxes".
std::unique_ptr<ui::Command> toggle_selection_panel_command();
std::unique_ptr<ui::Command> toggle_selection_checkboxes_command();

// Whether the panel is shown at all: snapshots are open and marks exist.
bool selection_panel_available(const RenderContext& app);

// The frame of the source the panel summarises (read-locked within
// 100 ms); none, with a repaint after 16 ms when a lock was missed.
std::shared_ptr<ViewFrame> selection_panel_source(RenderContext& app, ui::UiContext& ui);

// The entry list for one frame (the panel body's contents).
void show_selection_tree_table(RenderContext& app, ui::UiContext& ui, const ViewFrame& frame);

// The panel body: the frame with its margins around the entry list.
void draw_selection_body(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
