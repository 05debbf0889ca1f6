#pragma once
// The window side of edited snapshots: the per-frame auto-save step as the
// shell runs it (app_fs/session/edited_snapshots.hpp does the work), the
// "save_snapshots_on_close" prompt and the saving panel.
//
// Interface thread only; inside a frame.

#include "app_fs/render_context.hpp"

namespace qv {

namespace ui {
class UiContext;
}

// Runs autosave_edited_snapshots with this frame's time and close request
// and passes its window requests on. While content jobs run, only a close
// request or a close sequence under way lets it run: they keep Idle from
// starting auto-saves, never a close from being asked about.
void autosave_window_step(RenderContext& app, ui::UiContext& ui);

// The prompt's three buttons; at most one is set in a frame.
struct UnsavedDialogChoice {
  bool dont_save = false;
  bool save = false;
  bool cancel = false;
};

// The prompt's contents: title, message, Don't Save on the left, Save
// (primary, focused when `focus_save`) and Cancel on the right.
UnsavedDialogChoice unsaved_snapshots_dialog(ui::UiContext& ui, bool focus_save);

// A spinner and "Saving changes…".
void saving_changes_panel(ui::UiContext& ui);

// The named window "save_snapshots_on_close": the prompt while Asking
// (Save, Don't Save, Cancel, Escape, a click outside), the saving panel
// while SaveThenClose; nothing otherwise.
void unsaved_snapshots_prompt(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
