#pragma once
// The model of the sidebar's five groups: every place the user can scan or
// has scanned, each with the saved snapshots taken of it, newest first.
//
// sidebar_location_groups is a pure function of its inputs (no clock, no
// disk, no shared state): every saved snapshot lands in exactly one row's
// history; a favourite's row is always under Favourites; every location
// loaded in the view has a row. Built on the interface thread when an
// input changed (GroupsCache, sidebar_state.hpp) and shared read-only with
// the drawing code.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_fs/sidebar/location_key.hpp"
#include "fsutils/path_key.hpp"
#include "fstree/drive_info.hpp"
#include "fstree/snapshot_file_listing.hpp"

namespace qv {

// The state of an open live view, as its history row shows it.
struct LiveViewStatus {
  std::optional<int64_t> scan_time;     // seconds since 1970, UTC
  std::optional<int64_t> refresh_time;  // the latest refresh
  uint64_t poll_seconds = 0;            // the polling interval
  uint32_t poll_nanos = 0;
  // 0 none, 1 live and current, 2 polled, 3 paused, 4 offline, 5 needs a
  // rescan, 6 loading.
  uint8_t state = 0;
  std::optional<std::string> label;
};

// An open live view of a location: its root and its status (none known).
struct LiveView {
  std::string root_path;
  std::optional<LiveViewStatus> status;
};

// One row of a group.
struct LocationRow {
  // A mounted drive: the listed drive; an offline drive: the description
  // stored in its newest snapshot; absent for folders.
  std::optional<DriveInfo> drive;
  LocationKey key;
  // The location's path as stored, byte for byte (the drive's mount path,
  // the favourite, the saved snapshot's root or the open folder's path):
  // what opening, scanning and the favourites use. The key's path is its
  // text, which differs where the bytes are not UTF-8.
  std::string path;
  std::vector<SnapshotFileEntry> history;  // newest first; may be empty
  uint8_t removable = 0;                   // 1: on a removable volume
  uint8_t online = 0;                      // 1: can be opened now
  // The location's open live view. This system has no live views: the
  // builder leaves it empty; the rows handle it for hand-built rows.
  std::optional<LiveView> live;
};

// The five groups, in the order they are shown.
struct SidebarGroups {
  std::vector<LocationRow> favorites;
  std::vector<LocationRow> drives;
  std::vector<LocationRow> offline_drives;
  std::vector<LocationRow> folders;
  std::vector<LocationRow> offline_folders;
};

// The availability check's results: path (text, as the check saw it) →
// exists. Looked up as paths (same_path).
using AvailabilityResults = std::unordered_map<std::string, bool, SamePathHash, SamePathEqual>;

// Builds the groups from: the drive list (sorted by mount path, as listed);
// the saved snapshot files (consumed: the rows own them); the favourite
// paths in the user's order; the open paths (open_location_paths); the
// availability results. Never fails.
SidebarGroups sidebar_location_groups(const std::vector<DriveInfo>& drives, std::vector<SnapshotFileEntry> files,
                                      const std::vector<std::string>& favorites,
                                      const std::vector<std::string>& open_paths,
                                      const AvailabilityResults& availability);

}  // namespace qv
