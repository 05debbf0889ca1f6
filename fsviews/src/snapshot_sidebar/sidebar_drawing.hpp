#pragma once
// The drawing pieces of the locations sidebar, private to the library: the
// header with its add menu, the groups, the location rows with their
// history sections, the menus, the row actions and the delete dialog.
//
// Interface thread only; inside the sidebar panel's frame.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/sidebar/sidebar_state.hpp"
#include "uiutils/command.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

namespace qv {

namespace ui {
class UiContext;
}

// The favourites: the stored list, else the default favourites' paths.
std::vector<std::string> favorite_locations(ui::UiContext& ui, const SidebarState& state);
void store_favorite_locations(ui::UiContext& ui, std::vector<std::string> paths);

// "Locations" and the add button with its menu of the sidebar actions.
void show_locations_header(RenderContext& context, ui::UiContext& ui, std::span<ui::Command* const> commands);
// One menu entry per command (icon and label, disabled with its reason);
// a click runs the command and closes the menu.
void sidebar_command_entries(RenderContext& context, ui::UiContext& ui, std::span<ui::Command* const> commands);

// One group: its header (title, chevron, load/unload box while hovered or
// focused) and, in its collapsing section, the rows of its locations.
void show_sidebar_group(RenderContext& context, ui::UiContext& ui, std::string_view key, const std::string& title,
                        const std::vector<LocationRow>& locations, const LocationFocus& focus);
void show_group_locations(RenderContext& context, ui::UiContext& ui, const std::vector<LocationRow>& locations,
                          const LocationFocus& focus);
// The history rows of one location (live view, then saved files), only
// those in view built.
void show_location_history(RenderContext& context, ui::UiContext& ui, const LocationRow& location,
                           const LocationFocus& focus);

// The row's in-view check box in `rect`; a click adds or removes the entry.
void sidebar_view_toggle(RenderContext& context, ui::UiContext& ui, ui::Rect rect, const SidebarEntryRef& entry);

// Menus, filled inside an open popup.
void location_context_menu(RenderContext& context, ui::UiContext& ui, const LocationRow& location);
void history_entry_menu(RenderContext& context, ui::UiContext& ui, const SidebarEntryRef& entry,
                        const LocationRow& location);
void restore_favorites_menu(RenderContext& context, ui::UiContext& ui);

// The confirmation dialog of pending_delete; a confirmed request starts
// the deletion.
void delete_snapshot_files(RenderContext& context, ui::UiContext& ui);

}  // namespace qv
