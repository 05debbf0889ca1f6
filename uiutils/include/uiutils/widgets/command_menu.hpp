#pragma once
// The command menu: a flat, ordered list of CommandEntry rows drawn as a
// menu with nested submenus (the nesting comes from each entry's path
// alone), and the row widget that the command palette uses as well.
//
// The menu never runs a command: it answers the id of the row activated in
// this frame, and the caller runs the matching command after drawing.
// Interface thread only; inside a frame.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uiutils/command/entry.hpp"
#include "uiutils/imgui_ext/interact.hpp"

namespace qv::ui {

class UiContext;

// One item of a menu level: a row (entry `first`) or a submenu holding the
// run of entries [first, last) under `title`.
struct MenuPlanItem {
  bool submenu = false;
  std::string_view title;  // a submenu's title (a view into an entry's path)
  std::size_t first = 0, last = 0;
  bool separator_before = false;
  friend bool operator==(const MenuPlanItem&, const MenuPlanItem&) = default;
};

// The items of the menu at `depth`: consecutive entries whose path is
// longer than `depth` and agrees (byte for byte) at element `depth` form one
// submenu; every other entry is a row. A separator precedes an item when
// its first entry's separator_before equals `depth`, except at the very
// start. Pure.
std::vector<MenuPlanItem> command_menu_plan(std::span<const CommandEntry> entries, std::size_t depth);

// Draws the entries into the current container (a menu bar, drop-down or
// submenu; `depth` 0 for the outermost) and answers the id of the row
// activated in this frame. Disabled rows are greyed, show their reason when
// hovered and take no click; a plain row closes the menu chain, a tick-box
// or radio row leaves it open. Submenu contents are drawn only while open.
std::optional<std::string> command_menu(UiContext& ui, std::span<const CommandEntry> entries, std::size_t depth = 0);

// One row: the icon (when present), the label and, right-aligned and
// dimmed, the shortcut text; a tick box or radio mark for a toggle or
// choice (showing the entry's value; clicking changes nothing by itself).
// `selection_mark` is absent in menus (a framed row) and false or true in
// lists such as the palette (frameless; true draws an outline 3 points
// outside the row). The caller disables the container of an unavailable
// row first.
Response command_menu_button(UiContext& ui, const CommandEntry& entry, std::optional<bool> selection_mark);

}  // namespace qv::ui
