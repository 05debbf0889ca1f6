/*
 * Supplies the default favorites and the entry references with which the sidebar names a saved
 * file, a location or a live view. The favorites come from the home folder and the user-dirs.dirs
 * file. The references answer whether an entry is current or has unsaved changes by comparing
 * paths with the focus and the open snapshots. A reference to a file or a live view points at the
 * caller's object, which has to outlive it.
 */
#include "app_fs/sidebar/sidebar_state.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_fs/render_context.hpp"
#include "fssnap/well_known_locations.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

std::vector<SidebarLocation> default_sidebar_favorites(const std::optional<std::string>& home,
                                                       const std::optional<std::string>& user_dirs) {
  std::vector<SidebarLocation> out;
  // Without a home folder only the applications entry remains, since the desktop and download
  // entries need both the home folder and the user-dirs text.
  if (home && !home->empty()) out.push_back({*home, U'\uE9B2', true});
  out.push_back({"/usr/share/applications", U'\uE5C3', true});
  if (home && !home->empty() && user_dirs) {
    if (auto d = xdg_user_dir(*user_dirs, "DESKTOP", home)) out.push_back({*d, U'\uE30C', true});
    if (auto d = xdg_user_dir(*user_dirs, "DOWNLOAD", home)) out.push_back({*d, U'\uF090', true});
  }
  return out;
}

std::vector<SidebarLocation> default_sidebar_favorites() {
  std::optional<std::string> home;
  // An empty HOME is treated like an unset one, and the password database entry of the real user
  // id is used instead.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  }
  std::optional<std::string> user_dirs;
  std::string config;
  // Only an absolute XDG_CONFIG_HOME is accepted. With the value "conf" and the home folder
  // /home/u, the file is looked for in /home/u/.config.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') {
    config = c;
  } else if (home) {
    config = *home + "/.config";
  }
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    // If the file cannot be opened, user_dirs stays unset and the two folders that depend on it
    // are left out.
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      user_dirs = text.str();
    }
  }
  return default_sidebar_favorites(home, user_dirs);
}

SidebarEntryRef SidebarEntryRef::of_file(const SnapshotFileEntry& entry) {
  SidebarEntryRef r;
  r.kind = saved_file;
  r.file = &entry;
  r.path = entry.path.native();
  return r;
}

SidebarEntryRef SidebarEntryRef::of_location(const LocationRow& row) {
  SidebarEntryRef r;
  r.kind = location_path;
  r.online = row.online;
  r.path = row.path;
  return r;
}

SidebarEntryRef SidebarEntryRef::of_live(const LiveView& live) {
  SidebarEntryRef r;
  r.kind = live_view;
  r.live = &live;
  r.path = live.root_path;
  return r;
}

bool SidebarEntryRef::is_current(const LocationFocus& focus) const {
  // location_focus() fills at most one of the two paths, so one focus does not mark both a live
  // view and a saved file or location.
  switch (kind) {
    case saved_file:
    case location_path:
      return focus.current_path && same_path(path, *focus.current_path);
    case live_view:
      return focus.loading_path && same_path(path, *focus.loading_path);
    default:
      return false;
  }
}

bool SidebarEntryRef::has_unsaved_changes(const RenderContext& context) const {
  if (kind != saved_file && kind != location_path) return false;
  if (!context.session.has_snapshot()) return false;
  const SidebarState* state = context.state.get<SidebarState>();
  if (!state) return false;
  for (const SnapshotCollection::Entry& e : context.session.snapshots->entries) {
    if (!same_path(e.path, path)) continue;
    auto it = state->unsaved_by_source.find(e.source);
    // The first open snapshot with this path decides. One whose flag has not been recorded by
    // refresh_unsaved_flags() counts as saved.
    return it != state->unsaved_by_source.end() && it->second.second;
  }
  return false;
}

bool is_snapshot_path_loaded(const RenderContext& context, std::string_view path) {
  if (!context.session.has_snapshot()) return false;
  for (const SnapshotCollection::Entry& e : context.session.snapshots->entries)
    if (same_path(e.path, path)) return true;
  return false;
}

SidebarEntryRef primary_entry_of_location(const LocationRow& row, const RenderContext& context,
                                          const std::optional<std::string>& current_file) {
  // Order of preference: the current file, the first history file that is open, the first history
  // file, the location itself. With history A, B, C, no current file and only C open, the result
  // is C. A chosen file points into row.history, so the row must outlive the result.
  if (current_file) {
    for (const SnapshotFileEntry& f : row.history)
      if (same_path(f.path.native(), *current_file)) return SidebarEntryRef::of_file(f);
  }
  if (context.session.has_snapshot()) {
    for (const SnapshotFileEntry& f : row.history)
      if (is_snapshot_path_loaded(context, f.path.native())) return SidebarEntryRef::of_file(f);
  }
  if (!row.history.empty()) return SidebarEntryRef::of_file(row.history.front());
  return SidebarEntryRef::of_location(row);
}

}  // namespace qv
