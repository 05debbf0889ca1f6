// The sidebar's menus: a location's context menu, a history row's menu and
// the favourites group's restore entry; the favourites list they edit.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app_fs/desktop/desktop_open.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/location_actions.hpp"
#include "app_fs/sidebar/sidebar_panel_model.hpp"
#include "fsutils/path_key.hpp"
#include "l10n/messages.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv {
namespace {

// The fixed widget-memory id of the favourites list.
ui::WidgetId favorites_id() { return ImHashStr("sidebar_favorite_locations", 0, 0); }

// A plain menu entry, recorded for accessibility; true when chosen (the
// toolkit closes the menu then).
bool menu_entry(ui::UiContext& ui, const std::string& label, bool enabled = true) {
  // The item queries below refer to the last item submitted, so nothing may be drawn between this
  // call and them.
  const bool chosen = ImGui::MenuItem(label.c_str(), nullptr, false, enabled);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.a11y().describe(ImGui::GetItemID(), ui::Role::MenuItem, label, ui::Rect{a.x, a.y, b.x, b.y},
                     ui::WidgetState{ImGui::IsItemHovered(), false, enabled, false});
  return chosen;
}

// Compares with same_path, not by text, so two spellings it holds equal count as one favourite.
bool contains_path(const std::vector<std::string>& list, std::string_view path) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return same_path(p, path); });
}

// Writes only on failure; a success leaves an earlier message in place.
void report_open_failure(RenderContext& context, const Status& opened) {
  if (!opened) context.status_error = opened.error().display();
}

}  // namespace

std::vector<std::string> favorite_locations(ui::UiContext& ui, const SidebarState& state) {
  return favorite_paths(state, ui.memory().get<std::vector<std::string>>(favorites_id()));
}

// Replaces the whole list. The menus therefore start from favorite_locations, so that a first edit
// keeps the default favourites it began with.
void store_favorite_locations(ui::UiContext& ui, std::vector<std::string> paths) {
  ui.memory().set(favorites_id(), std::move(paths));
}

void location_context_menu(RenderContext& context, ui::UiContext& ui, const LocationRow& location) {
  SidebarState& state = context.state.get_or_create<SidebarState>();
  // The bytes the location came from: its key's text differs where they
  // are not UTF-8, and names no folder then.
  const std::string& path = location.path;
  std::vector<std::string> favorites = favorite_locations(ui, state);
  const bool favorite = contains_path(favorites, path);
  // One flag picks both the label and the action. Removing erases each entry that same_path
  // matches, so duplicates go together; adding appends at the end.
  if (menu_entry(ui, l10n::tr(favorite ? "side-remove-favorite" : "side-add-favorite"))) {
    if (favorite)
      std::erase_if(favorites, [&](const std::string& p) { return same_path(p, path); });
    else
      favorites.push_back(path);
    store_favorite_locations(ui, std::move(favorites));
  }
  ImGui::Separator();
  // The test for online comes first, so an offline location does not get the entry at all, instead
  // of a disabled one.
  if (location.online && menu_entry(ui, l10n::tr("side-open-location")))
    report_open_failure(context, open_with_default_app(path, false));
  if (location.history.empty()) return;
  // Needed only when the open entry was drawn; otherwise this separator would follow the one above
  // directly.
  if (location.online) ImGui::Separator();
  std::vector<std::string> files;
  for (const SnapshotFileEntry& f : location.history) files.push_back(f.path.native());
  // One file that is not free blocks the whole deletion: with three files and one of them busy,
  // the entry still counts 3 but is disabled.
  const bool free = std::all_of(files.begin(), files.end(), [&](const std::string& p) { return path_is_free(context, p); });
  // Choosing this deletes nothing yet. It only leaves the paths in `pending_delete`, for the
  // dialog that show_sidebar_panel runs at the end of the frame.
  if (menu_entry(ui, l10n::tr("side-delete-history", {{"count", static_cast<double>(files.size())}}), free))
    state.pending_delete = std::move(files);
}

// Entries other than saved files get the location's menu. Past that check `entry.file` is
// dereferenced, so an entry of kind saved_file must carry its file.
void history_entry_menu(RenderContext& context, ui::UiContext& ui, const SidebarEntryRef& entry,
                        const LocationRow& location) {
  if (entry.kind != SidebarEntryRef::saved_file) {
    location_context_menu(context, ui, location);
    return;
  }
  // An own copy of the path, which does not depend on the entry while the actions below change
  // what is loaded.
  const std::string path(entry.path);
  const bool loaded = is_snapshot_path_loaded(context, path);
  const bool free = path_is_free(context, path);
  const bool idle = context.file_operation_marker == no_file_operation;
  // A loaded file can be singled out even during another file operation; one that is not loaded
  // has to be read first and so waits until none runs. Both need the path to be free.
  if (menu_entry(ui, l10n::tr("action-replace-snapshot"), (loaded || idle) && free))
    show_only_snapshot(context, path);
  // Unloading is offered without conditions, while adding needs an idle state and a free path. The
  // last argument tells the shared function which of the two is meant.
  if (loaded) {
    if (menu_entry(ui, l10n::tr("action-unload-snapshot"))) add_or_unload_snapshot_file(context, path, true);
  } else if (menu_entry(ui, l10n::tr("action-add-snapshot"), idle && free)) {
    add_or_unload_snapshot_file(context, path, false);
  }
  ImGui::Separator();
  // A list of one, so a single file takes the same way through the confirmation dialog as a whole
  // history.
  if (menu_entry(ui, l10n::tr("side-delete"), free))
    context.state.get_or_create<SidebarState>().pending_delete = std::vector<std::string>{path};
  // Opens the root recorded in this file's metadata, not the path of the row it is listed under.
  if (location.online && menu_entry(ui, l10n::tr("side-open-location")))
    report_open_failure(context, open_with_default_app(entry.file->metadata.root_path, false));
  if (menu_entry(ui, l10n::tr("side-show-file"))) report_open_failure(context, open_with_default_app(path, true));
}

void restore_favorites_menu(RenderContext& context, ui::UiContext& ui) {
  const SidebarState& state = context.state.get_or_create<SidebarState>();
  std::vector<std::string> favorites = favorite_locations(ui, state);
  // Candidates are checked against this list too, so a folder named twice among the defaults is
  // added once. With favourites A and C and defaults A, B, B, only B is missing and the result is
  // A, C, B.
  std::vector<std::string> missing;
  for (const SidebarLocation& l : state.default_favorites)
    if (!contains_path(favorites, l.path) && !contains_path(missing, l.path)) missing.push_back(l.path);
  if (menu_entry(ui, l10n::tr("side-restore-favorites"), !missing.empty())) {
    favorites.insert(favorites.end(), missing.begin(), missing.end());
    store_favorite_locations(ui, std::move(favorites));
  }
}

}  // namespace qv
