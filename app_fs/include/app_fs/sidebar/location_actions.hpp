#pragma once
// What a click on a sidebar row does to the view: show a loaded snapshot,
// load or scan one, add it to or remove it from the view; what a group's
// load/unload box covers and does.
//
// Loads and scans that cannot start while a task runs wait in the
// sidebar's request queue (the frame hook starts them later); every other
// action that changes what is loaded empties the queue first. Busy paths
// (path_is_free false) are ignored without a message.
//
// Interface thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/sidebar/sidebar_state.hpp"

namespace qv {

struct RenderContext;

// A plain click: the loaded snapshot of the entry's path (kind 0: the
// file, kind 1: the location) becomes the focus with its root revealed and
// centred (files, folders shown; errors-only off; hidden files and package
// contents turned on when the root needs them: only when its read lock is
// free right now). Not loaded: kind 0 loads the file as the only snapshot,
// kind 1 scans the location in place of the open ones; any other kind only
// empties the queue.
void show_location_in_view(RenderContext& context, const SidebarEntryRef& entry);

// A Command-click or the row's check box: removes the entry from the view
// when `in_view`, else adds it (a load or a scan beside the open
// snapshots, queued while a task runs). Live views are never in view and
// are not added.
void toggle_entry_in_view(RenderContext& context, const SidebarEntryRef& entry, bool in_view);

// The click rules of a row whose clicks are enabled: a plain click shows
// the entry; with Command (`toggle`) it is removed from the view when in
// view, else added when it can be (kind 0: its file is free; kind 1:
// online and no file operation; kind 2: no file operation).
void sidebar_row_click(RenderContext& context, const SidebarEntryRef& entry, bool in_view, bool toggle);

// Unloads the snapshot of `path` (unload), else loads the file beside the
// open snapshots (the only one when none is open), queued while a task
// runs; nothing for a busy path.
void add_or_unload_snapshot_file(RenderContext& context, std::string path, bool unload);

// Loads `path` as the only snapshot of the view; nothing for a busy path.
void show_only_snapshot(RenderContext& context, std::string path);

// Whether a click may act on a row: in view always; kind 0 when its file
// is free; kind 1 when online and no file operation runs; kind 2 when no
// file operation runs.
bool sidebar_entry_enabled(RenderContext& context, const SidebarEntryRef& entry, bool in_view);

// Whether the entry's snapshot is open (kinds 0 and 1; never for others).
bool sidebar_entry_in_view(const RenderContext& context, const SidebarEntryRef& entry);

// One scan a group's check box covers: a location's primary saved file
// (kind 0) or, without saved files, its own path (kind 1); only when it is
// shown (open in the view) or can be started now.
struct GroupToggleItem {
  uint8_t kind = SidebarEntryRef::saved_file;
  bool online = false;
  std::string path;
  bool shown = false;
};
std::vector<GroupToggleItem> group_toggle_items(RenderContext& context, const std::vector<LocationRow>& locations,
                                                const std::optional<std::string>& current_file);
// 0 nothing shown, 1 every item shown (at least one), 2 some shown.
uint8_t group_toggle_state(const std::vector<GroupToggleItem>& items);
// The box's click: the queue becomes the loads and scans of the items not
// shown (a queue of earlier clicks is dropped); when every item is shown,
// each is unloaded instead.
void apply_group_toggle(RenderContext& context, const std::vector<GroupToggleItem>& items);

}  // namespace qv
