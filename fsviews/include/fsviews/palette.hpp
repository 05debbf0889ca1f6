#pragma once
// The command palette: a small window listing the main menu's entries,
// filtered by the words typed into its field, from which the keyboard runs
// any of them. Its state lives in the RenderContext (query, highlighted
// row, open and focus flags); it keeps no list of its own and rebuilds the
// entries every frame it is open.
//
// Interface thread only.

#include <span>
#include <string_view>

#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"
#include "uiutils/command/entry.hpp"

namespace qv {

// Whether the palette lists the entry for the query: every white-space
// separated term, lower-cased, occurs in "<id> <label> <description>
// <path titles>" lower-cased. A query without terms lists everything;
// open_command_palette is never listed.
bool palette_matches(std::string_view query, const ui::CommandEntry& entry);

// Draws the palette while it is open and runs the chosen entry (closing the
// palette when the entry acted). Does nothing while it is closed.
void command_palette_window(RenderContext& app, ui::UiContext& ui, std::span<ui::Command* const> app_commands);

// Closes the palette: empty query, first row, open and focus flags clear.
void close_command_palette(RenderContext& app);

}  // namespace qv
