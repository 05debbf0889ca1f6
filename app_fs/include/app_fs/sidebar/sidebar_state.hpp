#pragma once
// The locations sidebar's one state record (a StateMap resource) and the
// small records the panel hands down to its groups and rows each frame.
//
// Interface thread only; the sidebar's background threads (drive listing,
// snapshot listing, availability check, deletion) never touch it.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_fs/sidebar/location_groups.hpp"
#include "app_fs/sidebar/result_thread.hpp"
#include "app_fs/sidebar/snapshot_file_list.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fstree/drive_info.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

struct RenderContext;
namespace ui {
template <class Context>
class BasicCommand;
}

// A built-in favourite: its path, its icon (a code point of the icon font)
// and a flag (set for all built-in ones).
struct SidebarLocation {
  std::string path;
  char32_t icon = 0;
  bool flag = true;
};

// The built-in favourites, those that can be determined, in this order:
// the home folder (U+E9B2), /usr/share/applications (U+E5C3), the XDG
// desktop folder (U+E30C), the XDG download folder (U+F090). `home`: the
// home folder, none when unknown (then the XDG folders go too);
// `user_dirs`: the text of user-dirs.dirs, none when absent. An XDG folder
// not listed there is left out (xdg_user_dir of fssnap's well_known_locations.hpp).
std::vector<SidebarLocation> default_sidebar_favorites(const std::optional<std::string>& home,
                                                       const std::optional<std::string>& user_dirs);
// The same from the environment: $HOME (else the password database) and
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs).
std::vector<SidebarLocation> default_sidebar_favorites();

// A load or scan asked for while the application was busy.
struct PendingSidebarRequest {
  static constexpr uint64_t load = 0;  // kind: load a snapshot file
  static constexpr uint64_t scan = 1;  // kind: scan a folder
  uint64_t kind = load;
  std::string path;

  bool operator==(const PendingSidebarRequest&) const = default;
};

// The availability of folder locations (location_availability.hpp).
struct AvailabilityState {
  std::optional<MonotonicTime> last_check;  // start of the last check
  AvailabilityResults results;              // path → exists, one per path of the last check
  uint64_t revision = 0;                    // +1 whenever a stored value changes
  bool busy = false;                        // a check runs
};

// The inputs and result of the last group build.
struct GroupsCache {
  std::vector<std::string> favorites;
  std::vector<std::string> open_paths;
  std::shared_ptr<const std::vector<DriveInfo>> drives;  // identity of the drive list built from
  SnapshotFileEntries files;                             // identity of the snapshot-file list built from
  uint64_t availability_revision = 0;
  std::shared_ptr<const SidebarGroups> groups;  // none before the first build
};

// What the user works with, built by the panel every frame.
struct LocationFocus {
  std::optional<std::string> current_path;  // the snapshot file or folder of the current view
  std::optional<std::string> loading_path;  // live entries compare with it; nothing sets it
  int64_t now = 0;                          // wall clock, seconds since 1970 (0 before)
};

// What a row stands for, borrowed from a LocationRow for one frame.
struct SidebarEntryRef {
  static constexpr uint8_t saved_file = 0;
  static constexpr uint8_t location_path = 1;
  static constexpr uint8_t live_view = 2;
  static constexpr uint8_t nothing = 255;

  uint8_t kind = nothing;
  uint8_t online = 0;                        // kind 1: the location's online flag
  const SnapshotFileEntry* file = nullptr;   // kind 0
  std::string_view path;                     // kind 0: the file's path; 1: the location; 2: the live root
  const LiveView* live = nullptr;            // kind 2

  static SidebarEntryRef of_file(const SnapshotFileEntry& entry);
  static SidebarEntryRef of_location(const LocationRow& row);
  static SidebarEntryRef of_live(const LiveView& live);

  // A saved file whose path is focus.current_path, a location path equal to
  // it, or a live view whose root is focus.loading_path (as paths); false
  // when the compared path is absent.
  bool is_current(const LocationFocus& focus) const;
  // Whether the loaded snapshot of this entry's path (kinds 0 and 1) has
  // unsaved changes, as the unsaved map of the sidebar state says.
  bool has_unsaved_changes(const RenderContext& context) const;
};

// The entry a location row acts on: the first saved file whose path is
// `current_file`; else, while snapshots are open, the first saved file that
// is loaded; else the newest saved file; else the location path itself.
SidebarEntryRef primary_entry_of_location(const LocationRow& row, const RenderContext& context,
                                          const std::optional<std::string>& current_file);

// Whether an open snapshot was read from `path` (as paths); false while
// nothing is open.
bool is_snapshot_path_loaded(const RenderContext& context, std::string_view path);

struct SidebarState {
  // The commands of the group "sidebar_actions", resolved at start-up
  // (owned by the command registry, which outlives the state).
  // Not const: running a command may change it.
  std::vector<ui::BasicCommand<RenderContext>*> sidebar_actions;
  std::vector<SidebarLocation> default_favorites = default_sidebar_favorites();
  SnapshotFileList snapshot_files;
  // Files the user asked to delete (menus); the deletion dialog takes it.
  std::optional<std::vector<std::string>> pending_delete;
  GroupsCache groups_cache;
  // The drive list, replaced whole by the frame hook; sorted by mount path.
  std::shared_ptr<const std::vector<DriveInfo>> drives = std::make_shared<const std::vector<DriveInfo>>();
  ResultThread<std::vector<DriveInfo>> drive_thread;
  std::optional<MonotonicTime> drive_last_spawn;
  AvailabilityState availability;
  // Per open snapshot (source number): its handle and whether it has unsaved changes.
  std::map<uint16_t, std::pair<SnapshotHandle, bool>> unsaved_by_source;
  // Loads and scans waiting for the application to be free (oldest first).
  std::deque<PendingSidebarRequest> pending_requests;
  // What lists the drives and how threads start (list_drives and std::thread
  // unless a test replaces them).
  std::function<std::vector<DriveInfo>()> drive_lister;
  ThreadSpawner spawn;
};

}  // namespace qv
