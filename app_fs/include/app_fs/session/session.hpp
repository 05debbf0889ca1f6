#pragma once
// The Session: which snapshots are open (by source number, with the active
// one), the snapshot installed last and the scan that fills it. Part of the
// RenderContext; interface thread only. The scan's cancel flag is shared
// with its worker, which reads it.
//
// A scan starter installs the new snapshot before the scan thread starts,
// so the views show it while it fills; the Session then counts as scanning
// until the scan's completion calls finish_scan. Installing another scan
// sets the previous scan's cancel flag.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/jobs/scan_report.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_collection.hpp"

namespace qv {

struct RenderContext;

// How the snapshot installed last got there. Stored nowhere.
enum class InstallKind : uint8_t { folder_scan = 0, rescan = 1, archive_scan = 2 };

// The archive node an archive scan fills.
struct ArchiveScanTarget {
  NodeId node = 0;
  uint16_t source = 0;
};

// The last scan's result, kept for the status bar.
struct ScanSummary {
  ScanReport::Kind kind = ScanReport::Kind::stopped;
  uint64_t node_count = 0;
  std::optional<std::chrono::nanoseconds> elapsed;
};

struct Session {
  // The open snapshots; none until a scan or load first put one there.
  std::optional<SnapshotCollection> snapshots;
  std::string path;            // root path of the snapshot installed last
  std::string previous_path;   // the one before
  ScanCancelFlag scan_cancel;  // the running scan's flag; null when none
  bool scanning = false;
  InstallKind install_kind = InstallKind::folder_scan;
  std::optional<ArchiveScanTarget> archive_target;
  ScanSummary summary;
  // Scan-rate bookkeeping of the status bar, reset with each install.
  std::optional<uint64_t> scan_rate;  // nodes per second
  std::deque<std::pair<MonotonicTime, uint64_t>> scan_rate_samples;
  std::optional<MonotonicTime> last_scan_sample;

  bool has_snapshot() const { return snapshots && !snapshots->empty(); }
  // The source the views show: the only open snapshot, else the active one.
  std::optional<uint16_t> current_source() const;
  std::optional<SnapshotHandle> current_snapshot() const;
  bool scan_running() const { return scanning; }
  const ScanCancelFlag& scan_cancel_flag() const { return scan_cancel; }
  // The entry holding the same shared snapshot as `handle`, if any.
  const SnapshotCollection::Entry* entry_of(const SnapshotHandle& handle) const;
  // Sets and releases the running scan's flag (a load that replaces
  // everything, closing); scanning ends.
  void stop_scan();
};

// The snapshot load the interface waits for (the load job's identity is
// its progress cell).
struct CurrentTask {
  std::string path;
  std::shared_ptr<LoadProgress> progress;
  bool add = false;  // beside the open snapshots instead of replacing them
  bool flag = false;
};

// The open snapshot a command or view applies to: `preferred` when it is
// open; else the only open snapshot's source; else the active one (which
// may be none).
std::optional<uint16_t> resolve_snapshot_source(std::optional<uint16_t> preferred, const Session& session);

// Puts a new snapshot into the Session (a scan starter, before the scan
// thread starts): the data revision grows, the path becomes current, the
// previous scan's flag is set when it is another flag, the Session is
// scanning with `kind`, and the snapshot becomes the active one under the
// next source number, replacing an open snapshot of the same path. Without
// `keep_others` every other open snapshot closes (drop_closed_snapshots);
// with it, an absent tree focus becomes the root of the snapshot shown so
// far (resolve_snapshot_source), so the tree keeps showing it. An archive scan targets the new snapshot's root. False, with nothing
// changed, when no source number is left.
bool install_snapshot(RenderContext& context, InstallKind kind, ScanCancelFlag cancel, std::string path,
                      SnapshotHandle snapshot, bool keep_others);

// A scan's completion, when it still belongs to the current snapshot: the
// scanning state ends, the summary records the report (cleared when it was
// cancelled), the scan's flag is released, the view caches are reset and
// the archive target cleared.
void finish_scan(RenderContext& context, const ScanReport& report);

// Empties the view caches that depend on the open snapshots: the list
// rows, the chart data, the tree rows and their key.
void reset_view_caches(RenderContext& context);

// After the set of open snapshots changed (an install, a load, an unload):
// the snapshot generation rises; the selection, its anchors and every
// table state start afresh; the view caches are emptied; the focus, chart
// focus, view root, chart summary, reveal request, type-ahead and the
// treemap's zoom are dropped.
void drop_closed_snapshots(RenderContext& context);

// The source a command or view applies to: `preferred` when open, else
// `focused` when open, else the only open snapshot; none otherwise.
std::optional<uint16_t> resolve_snapshot_source(std::optional<uint16_t> preferred, std::optional<uint16_t> focused,
                                                const Session& session);

// Lets go of snapshots the Session dropped on a worker thread: freeing a
// large snapshot takes longer than a frame. Interface thread.
void release_in_background(RenderContext& context, std::vector<SnapshotHandle> snapshots);

// The root key of every open snapshot, in the collection's order.
std::vector<NodeKey> collect_node_keys(const SnapshotCollection& snapshots);

}  // namespace qv
