#pragma once
// The locations sidebar's panel ("drives_panel") and its toggle command.
//
// Interface thread only.

#include <memory>

#include "uiutils/command.hpp"

namespace qv {

namespace ui {
class UiContext;
}
struct RenderContext;

// Fills the panel for one frame: the header with its add menu, the five
// groups in a scroll area (Up and Down move between their rows), then the
// delete dialog of a pending request.
void show_sidebar_panel(RenderContext& context, ui::UiContext& ui);

// The panel is open while nothing is loaded; afterwards as the preference
// show_drives_panel says (set_open stores it, true while nothing is loaded).
bool sidebar_is_open(const RenderContext& context);
void sidebar_set_open(RenderContext& context, bool open);

// "toggle_sidebar" (Command+B): flips show_drives_panel once a snapshot is
// loaded; nothing before.
std::unique_ptr<ui::Command> toggle_sidebar_command();

}  // namespace qv
