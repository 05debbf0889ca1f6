/*
 * Checks on a worker which sidebar locations exist and keeps the answers in SidebarState.
 * start_availability_check gathers the paths and starts the worker, whose results come back
 * through apply_location_availability. The busy flag joins the two: it is set before the start and
 * cleared once the worker has ended or could not be started, so checks do not overlap.
 */
#include "app_fs/sidebar/location_availability.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <unordered_set>

#include "app_fs/render_context.hpp"
#include "fsutils/log.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

void location_availability_worker(const std::vector<std::string>& paths, ProgressSender<LocationAvailability>& out) {
  for (const std::string& p : paths) {
    struct stat st;
    // Any failure of stat counts as unavailable, not only a missing path.
    bool available = ::stat(p.c_str(), &st) == 0;
    out.send(LocationAvailability{p, available});
  }
}

std::vector<std::string> availability_paths(const std::vector<SnapshotFileEntry>& files,
                                            const std::vector<std::string>& favorites) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view path) {
    std::string text = unicode::to_lossy(path);
    // `seen` keeps a copy, so the text can then be moved; the first mention of a path sets its
    // place.
    if (seen.insert(text).second) out.push_back(std::move(text));
  };
  for (const SnapshotFileEntry& f : files)
    if (!f.is_drive_root) add(f.metadata.root_path);
  for (const std::string& f : favorites) add(f);
  return out;
}

void start_availability_check(RenderContext& context, const std::vector<SnapshotFileEntry>& files,
                              const std::vector<std::string>& favorites, MonotonicTime now) {
  // Requested ahead of the early returns, so the next round comes even when this one is skipped.
  context.repaint->request_repaint_after(std::chrono::seconds(2));
  AvailabilityState& a = context.state.get_or_create<SidebarState>().availability;
  if (a.busy) return;
  // After a check at 10 s, one at 11.5 s is skipped and one at 12 s runs. The first comparison
  // keeps a `now` earlier than the last check from giving a negative interval.
  if (a.last_check && (now < *a.last_check || now - *a.last_check < std::chrono::seconds(2))) return;
  a.last_check = now;
  std::vector<std::string> paths = availability_paths(files, favorites);
  // Paths no longer listed are dropped, known ones keep their last answer, and new ones count as
  // unavailable until the worker reports.
  AvailabilityResults kept;
  for (const std::string& p : paths) {
    auto it = a.results.find(p);
    kept.emplace(p, it != a.results.end() && it->second);
  }
  a.results = std::move(kept);
  if (paths.empty()) return;
  a.busy = true;
  try {
    start_polled_worker<LocationAvailability>(
        context.state.get_or_create<JobQueue>(), context.repaint, now,
        [paths = std::move(paths)](ProgressSender<LocationAvailability>& out) { location_availability_worker(paths, out); },
        [](RenderContext& ctx, std::vector<LocationAvailability> results, WorkerOutcome outcome) {
          apply_location_availability(ctx, std::move(results), outcome);
        });
  } catch (const std::system_error& e) {
    // Without this, a failed start would block every later check.
    context.state.get_or_create<SidebarState>().availability.busy = false;
    log::warn("sidebar", "Failed to start the availability check: {}", e.what());
  }
}

void apply_location_availability(RenderContext& context, std::vector<LocationAvailability> results,
                                 WorkerOutcome outcome) {
  AvailabilityState& a = context.state.get_or_create<SidebarState>().availability;
  for (LocationAvailability& r : results) {
    auto it = a.results.find(r.path);
    // Skips late results for dropped paths and unchanged answers, so the revision moves only on a
    // real change.
    if (it == a.results.end() || it->second == r.available) continue;
    it->second = r.available;
    ++a.revision;
  }
  if (outcome.ended()) a.busy = false;
}

}  // namespace qv
