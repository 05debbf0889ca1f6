/*
 * Derives what the sidebar panel shows from the application state: unsaved flags, the focused
 * location, the location groups and the favorites. Flags and groups are stored in SidebarState
 * between calls, while focus and favorites are computed anew each time.
 */
#include "app_fs/sidebar/sidebar_panel_model.hpp"

#include "fsutils/path_key.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

bool same_paths(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_path(a[i], b[i])) return false;
  return true;
}

}  // namespace

void refresh_unsaved_flags(RenderContext& context) {
  SidebarState& state = context.state.get_or_create<SidebarState>();
  // The old map is moved aside so that closed snapshots drop out, while its flags stay available
  // for snapshots that cannot be read right now.
  std::map<uint16_t, std::pair<SnapshotHandle, bool>> old = std::move(state.unsaved_by_source);
  state.unsaved_by_source.clear();
  if (!context.session.snapshots) return;
  for (const SnapshotCollection::Entry& e : context.session.snapshots->entries) {
    bool unsaved = false;
    // The attempt does not wait for the snapshot. If it yields no guard, the previous flag is
    // reused, but only when the same handle still sits under that source number; otherwise another
    // snapshot with a reused number would inherit the flag.
    std::optional<Result<SnapshotHandle::ReadGuard>> guard = e.handle.try_read();
    if (guard && *guard) {
      unsaved = (**guard)->has_unsaved_changes();
    } else if (guard) {
      unsaved = false;  // a failed (poisoned) snapshot has nothing to save
    } else if (auto it = old.find(e.source); it != old.end() && it->second.first.same_as(e.handle)) {
      unsaved = it->second.second;
    }
    state.unsaved_by_source.insert_or_assign(e.source, std::make_pair(e.handle, unsaved));
  }
}

LocationFocus location_focus(const RenderContext& context, int64_t now) {
  LocationFocus focus;
  focus.now = now > 0 ? now : 0;
  // A task that does not add to the open snapshots decides the focus alone, and its flag selects
  // which of the two paths is filled. An adding task leaves the focus on what is already open.
  if (context.current_task && !context.current_task->add) {
    if (context.current_task->flag)
      focus.loading_path = context.current_task->path;
    else
      focus.current_path = context.current_task->path;
    return focus;
  }
  if (context.session.has_snapshot()) {
    std::optional<uint16_t> focused;
    if (context.tree_focus) focused = context.tree_focus->source;
    if (std::optional<uint16_t> source = resolve_snapshot_source(focused, context.session))
      if (const SnapshotCollection::Entry* e = context.session.snapshots->find(*source)) {
        focus.current_path = e->path;
        return focus;
      }
  }
  // Reached when no replacing task runs and no open snapshot could be resolved.
  focus.current_path = context.last_snapshot_path;
  return focus;
}

std::shared_ptr<const SidebarGroups> cached_sidebar_groups(SidebarState& state,
                                                           const std::vector<std::string>& favorites,
                                                           const std::vector<std::string>& open_paths) {
  GroupsCache& c = state.groups_cache;
  // Drives and files are compared by pointer, which works because their owners swap in a new list
  // only when the content differs. The two path lists are compared element by element, so a
  // changed order also rebuilds the groups.
  if (c.groups && c.drives == state.drives && c.files == state.snapshot_files.entries &&
      c.availability_revision == state.availability.revision && same_paths(c.favorites, favorites) &&
      same_paths(c.open_paths, open_paths))
    return c.groups;
  // Holding these pointers keeps the old lists alive, so a new list cannot land on the same
  // address and pass for unchanged.
  c.drives = state.drives;
  c.files = state.snapshot_files.entries;
  c.favorites = favorites;
  c.open_paths = open_paths;
  c.availability_revision = state.availability.revision;
  c.groups = std::make_shared<const SidebarGroups>(
      sidebar_location_groups(*c.drives, *c.files, favorites, open_paths, state.availability.results));
  return c.groups;
}

std::vector<std::string> favorite_paths(const SidebarState& state, const std::optional<std::vector<std::string>>& stored) {
  // A stored list wins even when it is empty; the defaults apply only if nothing was stored.
  if (stored) return *stored;
  std::vector<std::string> out;
  for (const SidebarLocation& l : state.default_favorites) out.push_back(l.path);
  return out;
}

}  // namespace qv
