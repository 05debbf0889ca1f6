#pragma once
// What the sidebar panel prepares every frame before it draws: the unsaved
// flags of the open snapshots, the current location, and the groups, built
// again only when one of their inputs changed.
//
// Interface thread only; nothing here waits (snapshot locks are only tried).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"

namespace qv {

// Rebuilds SidebarState::unsaved_by_source from the open snapshots: a
// snapshot whose read lock is free gives its has_unsaved_changes; one held
// by a writer keeps the previous frame's flag when it is the same snapshot,
// else false.
void refresh_unsaved_flags(RenderContext& context);

// The location the user works with: the file of a pending replacing load;
// else the source path of the focused (or current) open snapshot; else the
// last snapshot path; else none. `now`: the wall clock in seconds (0 before 1970).
LocationFocus location_focus(const RenderContext& context, int64_t now);

// The groups for these favourites and open paths: the cached result while
// the drive list and the snapshot-file list are the same shared lists, the
// favourites and open paths are the same (as paths) and the availability
// revision is unchanged; otherwise built again and cached.
std::shared_ptr<const SidebarGroups> cached_sidebar_groups(SidebarState& state,
                                                           const std::vector<std::string>& favorites,
                                                           const std::vector<std::string>& open_paths);

// The favourite paths: the stored list when there is one, else the
// built-in favourites.
std::vector<std::string> favorite_paths(const SidebarState& state, const std::optional<std::vector<std::string>>& stored);

}  // namespace qv
