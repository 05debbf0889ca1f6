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
#include "app_fs/view_model/selection_summary.hpp"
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

// What the head shows for one frame.
struct SelectionHeadInputs {
  const SelectionSummary& summary;
  const ViewFrame& frame;  // size format and base; the file commands' view
  bool enabled = true;     // false while the command palette is open
  float width = 0;         // the row's width from the cursor; 0: the available width
};

// The head row, left to right: the expand button (toggle_selection_panel
// with the bottom-panel glyph of the panel's state), the title, the
// summary line with its hover text, "Clear selection" (a new empty
// selection, revision + 1, when marks exist), and at the right end the
// item commands "copy_path", "copy_to", "move_to" and "trash" (rightmost)
// for the whole selection: for its first top-level inclusion, dimmed while
// `enabled` is false, none without an inclusion. A compacting row: when the
// row is too narrow the summary goes first, then the title, the commands
// (the trash first), the clear button and the expand button, so nothing
// is drawn over anything else. Asks for a repaint after 250 ms while the
// summary is live.
void draw_selection_head(RenderContext& app, ui::UiContext& ui, const SelectionHeadInputs& in);

// The head frame (the panel's collapsed look, and the top of its expanded
// look above the body): the filled row with its margins and bottom line
// around draw_selection_head, for the source the body shows (read-locked
// within 100 ms, else skipped with a repaint after 16 ms).
void draw_selection_head_frame(RenderContext& app, ui::UiContext& ui);

// The toolbar item of toggle_selection_checkboxes: its command button with
// the ticked box glyph while checkbox selection is on, the empty box
// while off.
ToolbarItemFn selection_checkboxes_toolbar_item();

}  // namespace qv
