#pragma once
// The application-wide work of every frame that only reads and writes the
// RenderContext: the debounced search text, the background search with its
// answers, the scan-rate sampler and the shell's repaint schedule. The
// shell's frame hook calls them in their order.
//
// Interface thread only. Nothing here waits, except the scan-rate sample,
// which reads one node count under a read lock.

#include <chrono>
#include <functional>

#include "app_fs/render_context.hpp"

namespace qv {

// The typed search text becomes the applied one once its deadline passed:
// the node list cache is cleared and a repaint asked for.
void apply_pending_search_text(RenderContext& app, MonotonicTime now);

// One frame of the background search: the request of the view is compared
// with the last one and with the open snapshots' fingerprints (taken
// without waiting; a busy snapshot skips the decision this frame); a
// changed request starts a search (cancelling the one it supersedes);
// snapshots that keep changing start at most one search per 100 ms after
// the previous answer. Then an answer that arrived is taken: its output
// becomes the shown results. Results are shown only for the request that
// is current; the previous ones stay while a new search runs. A calm
// frame (one that does neither, once the search handed over has had its
// first turn) hands finished threads and dropped results to the reaper
// and, with a query, starts the thread of the next search ahead (see
// SearchState).
void search_step(RenderContext& app, MonotonicTime now);

// At most every 250 ms while a scan fills the current snapshot: its node
// count joins the samples of the last second (a sample exactly 1 s old
// stays), and the scan rate becomes the growth per second since the oldest
// sample, rounded half away from zero (none with one sample). `clock`
// tells the time after the count was read. The count is read only when the
// read lock is free at once: a sample the scan's writes hold up is skipped.
void sample_scan_rate(RenderContext& app, MonotonicTime now, const std::function<MonotonicTime()>& clock);

// When the shell wants its next frame: the typed text's deadline plus 1 ms;
// else 50 ms while a search runs; else 250 ms while a scan, load or file
// operation runs; else 1 s.
std::chrono::nanoseconds shell_repaint_delay(const RenderContext& app, MonotonicTime now);

}  // namespace qv
