#pragma once
// The sidebar's per-frame work: keeps the panel open while nothing is
// loaded, polls the drive listing (at most one, started at most once a
// second) and the snapshot listing (refreshed every 2 s), and starts the
// loads and scans queued while the application was busy, one per frame.
//
// Queue rules: user actions empty the queue (clear_sidebar_notices), a
// group click replaces it, and only this hook takes requests out. The
// starters this hook calls empty the queue themselves, so the hook puts
// the rest back after a start: a group of three folders scans all three.
//
// Interface thread only. Never waits: threads are joined only once they
// have finished.

#include <string>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

// How the hook starts queued work (start_snapshot_load and
// start_folder_scan unless a test replaces them). A StateMap resource.
struct SidebarStarters {
  UniqueFunction<void(RenderContext&, std::string path, bool add)> load;
  UniqueFunction<void(RenderContext&, std::string path, bool add)> scan;
};

// The module's start: installs the queue-clearing hook and the listing
// refresh hook of the starters, resets the snapshot list (storage folder:
// the portable snapshot folder, if any) and starts its first listing, and
// the first drive listing (without setting drive_last_spawn).
void sidebar_on_start(RenderContext& context);

// The per-frame hook (see the file comment). `now`: the frame's monotonic time.
void sidebar_frame_hook(RenderContext& context, MonotonicTime now);

// The drive file-operation marker: an ejection is running.
inline constexpr uint8_t eject_file_operation = 4;

}  // namespace qv
