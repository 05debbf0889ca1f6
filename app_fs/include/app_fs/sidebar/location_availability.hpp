#pragma once
// Whether the sidebar's folder locations exist: a polled worker reads the
// metadata of each path (following links; any error means absent) and
// reports (path, exists) to the interface thread, where the results are
// stored in SidebarState::availability.
//
// Interface thread only, except the worker body.

#include <string>
#include <vector>

#include "app_fs/jobs/progress_poller.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"

namespace qv {

// One result of the worker.
struct LocationAvailability {
  std::string path;
  bool available = false;
};

// The worker body: one result per path, in the set's order.
void location_availability_worker(const std::vector<std::string>& paths, ProgressSender<LocationAvailability>& out);

// The paths a check covers: the root of every saved snapshot that is not of
// a whole drive, and every favourite; as text (U+FFFD for ill-formed
// bytes), each once.
std::vector<std::string> availability_paths(const std::vector<SnapshotFileEntry>& files,
                                            const std::vector<std::string>& favorites);

// Called by the panel every frame except during a drive ejection: asks for
// a repaint in 2 s; unless a check runs or the last one started less than
// 2 whole seconds before `now`, prunes and fills `results` (new paths as
// absent) and starts the worker with its poller. A thread the platform
// refuses is logged; busy stays clear and the next check comes 2 s later.
void start_availability_check(RenderContext& context, const std::vector<SnapshotFileEntry>& files,
                              const std::vector<std::string>& favorites, MonotonicTime now);

// The poller's handler: stores changed values of known paths (revision +1
// each), ignores unknown paths; clears busy at the end.
void apply_location_availability(RenderContext& context, std::vector<LocationAvailability> results,
                                 WorkerOutcome outcome);

}  // namespace qv
