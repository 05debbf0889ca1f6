#pragma once
// The snapshot load of start-up, in its first, small form: the file is read
// on a worker thread; the next logic step after it finished opens the
// snapshot in slot 0 and makes it the active one, or logs the failure.
// (The job system's load job, with its task card, takes its place.)
//
// Interface thread, except the worker. The worker is joined when the
// RenderContext's StateMap goes (the window closed).

#include <string>

namespace qv {

struct RenderContext;

// Starts reading `path` in the background; a repaint follows when done.
void start_snapshot_load(RenderContext& app, std::string path, bool add);

// Applies a finished start-up load (logic step); true when one was applied.
bool finish_snapshot_loads(RenderContext& app);

// The file being loaded, while a load runs.
const std::string* loading_snapshot_path(const RenderContext& app);

}  // namespace qv
