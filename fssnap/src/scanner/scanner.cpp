#include "fssnap/scanner.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fsclassify/classification_rules.hpp"
#include "fssnap/content_evidence.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/mount_point_folders.hpp"
#include "fssnap/scan_finalisation.hpp"
#include "fssnap/scan_timing.hpp"
#include "fssnap/scan_worker.hpp"
#include "fssnap/slow_listing.hpp"
#include "fssnap/well_known_locations.hpp"
#include "fsutils/descriptor_table.hpp"
#include "fsutils/own_credentials.hpp"
#include "fsutils/long_path.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

// ClassificationContext's platform byte for Linux (a stored value).
constexpr uint8_t kPlatformLinux = 2;

Status open_root(const std::string& path, ScanTiming& timing) {
  PhaseGuard phase = timing.start_phase("open_directory");
  int fd = open_path(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(Error("Failed to read root directory").with_cause(Error::os(errno)));
  ::close(fd);
  return {};
}

// The names of the item folder's children whose content evidence a worker
// must capture; read under a short read lock.
ContentNamesLookup content_names_lookup(SnapshotHandle handle) {
  return [handle = std::move(handle)](const FolderWorkItem& item) {
    NameSet names;
    auto guard = handle.read();
    if (!guard) return names;
    const Snapshot& s = **guard;
    if (s.epoch() != item.epoch || !s.contains(item.node)) return names;
    std::vector<NodeId> in_flight_list = s.in_flight_read_nodes();
    IdSet in_flight(in_flight_list.begin(), in_flight_list.end());
    for (NodeId c : s.children(item.node)) {
      if (is_content_bearing_child(s.flags(c), has_content_observation(s, c), in_flight.contains(c),
                                   s.hashing_rule(c) != HashingRule::Inherit))
        names.insert(std::string(s.node_name_bytes(c)));
    }
    return names;
  };
}

struct PreparedScan {
  std::vector<ScanScope> scopes;
  std::vector<FolderWorkItem> items;
  uint64_t epoch = 0;
  std::string root_path;
  bool has_content = false;
};

// Marks the scopes in the snapshot and makes their work items, under the
// gate and the write lock.
Result<PreparedScan> prepare(ScanRequest& request, const SnapshotHandle& handle, LocationMap locations) {
  PreparedScan prepared;
  prepared.scopes = request.effective_scopes();
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return fail(gate.error());
  auto guard = handle.write();
  if (!guard) return fail(guard.error());
  Snapshot& s = **guard;

  // Two scans of one snapshot would share its single scan state.
  if (s.is_scanning()) return fail("A scan of this snapshot is already running");
  if (prepared.scopes.empty()) return fail("Scan request has no scopes");
  for (const ScanScope& scope : prepared.scopes) {
    if (!s.contains(scope.node)) return fail(fmt::format("Invalid node id {}", scope.node));
    if (!(s.flags(scope.node) & flag::FOLDER)) return fail(fmt::format("Node id {} is not a folder", scope.node));
    if (scope.node != request.node && !s.reachable_by_path(scope.node)) return fail(s.disk_path(scope.node).error());
  }
  if (request.record_environment) {
    ClassificationContext context;
    context.platform = kPlatformLinux;
    context.locations = std::move(locations);
    s.set_classification_context(std::move(context));
  }
  s.begin_scan();
  prepared.epoch = s.epoch();
  ScanningState* scan = s.scanning_state();
  for (const ScanScope& scope : prepared.scopes) {
    const NodeId id = scope.node;
    uint32_t& flags = s.node_mut(id).flags;
    bool was_pending = flags & kPendingMask;
    flags |= flag::PENDING;
    if (!was_pending && !is_removed(flags)) s.update_pending_counts(id, true);
    s.node_mut(id).flags |= flag::QUEUED;
    if (scan->scope_counter != std::numeric_limits<uint32_t>::max()) ++scan->scope_counter;
    if (scope.full_listing) s.node_mut(id).flags |= flag::COVERAGE_INCOMPLETE;

    FolderWorkItem item;
    item.path = id == request.node ? request.root_path : s.full_path(id);
    item.epoch = s.epoch();
    item.mutation_count = s.mutation_count();
    item.node = id;
    item.has_children = !s.children(id).empty();
    if (auto it = request.passthrough_names.find(id); it != request.passthrough_names.end())
      item.named_mut().passthrough_names = std::move(it->second);
    if (auto it = request.refresh_names.find(id); it != request.refresh_names.end())
      item.named_mut().refresh_names = std::move(it->second);
    item.hidden = id == request.node ? request.hidden : (s.flags(id) & kHiddenMask) != 0;
    item.full_listing = scope.full_listing;
    item.name_keys = s.names().hash_keys();
    prepared.items.push_back(std::move(item));
  }
  prepared.root_path = s.root_path();
  return prepared;
}

// Names the calling thread for debuggers and profilers.
void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// How many nice steps the listing workers run below the scan's other
// threads. On cached data the workers list faster than the one update
// thread applies what they find: with every processor busy at the same
// priority, the update thread would wait for a processor behind them while
// their batches fill the channel and they stop. Below it, a worker gives
// way to it (and to the interface) at once. A worker steps down the first
// time it finds the channel full: on data that must come from the disk the
// update thread keeps up, and a worker below it only waits longer for a
// processor each time its disk read ends (1.04x the cold wall time). With
// only a few workers it costs more than it brings: each batch's wake-up of
// the update thread then stops one of two or three workers (on two
// processors 1.09x the wall time), so it holds from
// kWorkersBelowUpdateThread workers on.
constexpr int kWorkerNiceSteps = 5;
constexpr size_t kWorkersBelowUpdateThread = 4;

// Messages each worker may have waiting for the update thread. Workers list
// in bursts, faster than the update thread applies: deeper room lets them go
// on through a burst instead of stopping behind a full channel (4 per worker:
// 1.034x the wall time on 8 processors; 32 per worker: as 16, with more
// memory).
constexpr size_t kMessagesPerWorker = 16;

// Lowers the calling thread's priority by kWorkerNiceSteps. On Linux the
// nice value is the thread's own and ends with it; raising it needs no
// privilege. Left as it is when it cannot be read or set.
void yield_to_other_scan_threads() {
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, self, std::min(now + kWorkerNiceSteps, 19));
}

// A thread of the scan and whether it ended by an exception.
struct ScanThread {
  std::thread thread;
  bool panicked = false;
};

}  // namespace

Result<UpdateOutcome> run_scan(ScanRequest request, SnapshotHandle handle, CancelFlag cancel) {
  if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
  auto timing = std::make_shared<ScanTiming>();
  TimingReport report(*timing);
  emit_task_log(task_log_level::info, std::nullopt, "scan-start root={} node={} mode={} requested_scopes={}",
                request.root_path, request.node, request.mode_word(), request.requested_scopes());

  if (Status opened = open_root(request.root_path, *timing); !opened) return fail(opened.error());
  if (request.record_environment) {
    if (Status recorded = handle.set_disk_info(request.root_path); !recorded) return fail(recorded.error());
  }
  const size_t workers = listing_worker_count();
  auto [work_tx, work_rx] = make_bounded_channel<FolderWorkItem>(workers);
  LocationMap locations;
  if (request.record_environment) {
    locations = well_known_locations();
    // A location the rules ask for that this system does not have is
    // recorded without a folder, so that rules naming it answer "no"
    // rather than leaving every folder undecided.
    for (const std::string& name : ClassificationRules::built_in()->location_names()) locations.try_emplace(name);
  }
  // The derived state rebuilt at the end evaluates the built-in rules.
  install_builtin_classification_rules();

  auto prepared = prepare(request, handle, std::move(locations));
  if (!prepared) return fail(prepared.error());
  {
    auto guard = handle.read();
    if (!guard) return fail(guard.error());
    prepared->has_content = (*guard)->has_content_state();
  }
  auto [batch_tx, batch_rx] = make_bounded_channel<ScanMessage>(kMessagesPerWorker * workers);
  const TaskLogSinkPtr sink = current_task_log_sink();

  auto ahead_tickets =
      request.list_ahead && !request.is_rescan ? std::make_shared<std::atomic<uint64_t>>(0) : nullptr;
  // Read once for the whole scan: a mount made below the root while it runs
  // is met as any folder (as one made after its parent was listed would be).
  std::shared_ptr<const MountPointFolders> mounts;
  if (auto read = MountPointFolders::read(prepared->root_path))
    mounts = std::make_shared<const MountPointFolders>(std::move(*read));
  std::vector<ScanThread> worker_threads(workers);
  std::vector<std::vector<SlowListing>> slow(workers);
  ScanThread initial_thread, update_thread;
  UpdateThreadResult update_result;
  std::optional<Error> start_error;
  try {
    for (size_t i = 0; i < workers; ++i) {
      ScanWorkerContext context{batch_tx, work_rx, prepared->root_path, cancel, timing,
                                prepared->has_content ? content_names_lookup(handle) : ContentNamesLookup(),
                                request.ignored_paths, sink, ahead_tickets, mounts,
                                workers >= kWorkersBelowUpdateThread ? yield_to_other_scan_threads : nullptr};
      worker_threads[i].thread = std::thread([&slot = worker_threads[i], &out = slow[i],
                                              context = std::move(context)]() mutable {
        name_thread("scan_worker");
        // Each worker opens, reads and closes a folder per item and stats
        // every entry through its descriptor.
        use_own_descriptor_table();
        use_own_credentials();
        try {
          out = scan_worker_loop(std::move(context));
        } catch (...) {
          slot.panicked = true;
        }
      });
    }
    work_rx.close();
    batch_tx.close();
    initial_thread.thread = std::thread([&slot = initial_thread, work = work_tx, items = std::move(prepared->items),
                                         sink]() mutable {
      name_thread("scan_initial");
      try {
        send_initial_work(std::move(work), std::move(items), sink);
      } catch (...) {
        slot.panicked = true;
      }
    });
    UpdateThreadContext context{work_tx, std::move(batch_rx), cancel, handle, timing, request.ignored_paths,
                                request.is_rescan, sink};
    update_thread.thread = std::thread([&slot = update_thread, &update_result, context = std::move(context)]() mutable {
      name_thread("scan_update");
      try {
        update_result = run_scan_update_thread(std::move(context));
      } catch (...) {
        slot.panicked = true;
      }
    });
  } catch (const std::system_error& e) {
    // The threads that did start end on their own once the channel ends
    // held here are gone.
    start_error = Error("Failed to start scan thread").with_cause(std::string(e.what()));
  }
  work_tx.close();
  work_rx.close();
  batch_tx.close();
  batch_rx.close();

  Result<UpdateOutcome> result = fail("Update thread did not start");
  std::vector<NodeId> touched;
  if (update_thread.thread.joinable()) {
    update_thread.thread.join();
    if (update_thread.panicked) {
      result = fail("Update thread panicked");
    } else {
      touched = update_result.outcome.touched;
      if (update_result.status)
        result = std::move(update_result.outcome);
      else
        result = fail(std::move(update_result.status.error()));
    }
  }
  if (initial_thread.thread.joinable()) {
    initial_thread.thread.join();
    if (initial_thread.panicked) result = fail("Initial work thread panicked");
  }
  std::vector<SlowListing> slow_listings;
  for (size_t i = 0; i < workers; ++i) {
    if (!worker_threads[i].thread.joinable()) continue;
    worker_threads[i].thread.join();
    if (worker_threads[i].panicked) {
      result = fail("Worker thread panicked");
      continue;
    }
    for (SlowListing& s : slow[i]) slow_listings.push_back(std::move(s));
  }
  if (start_error) result = fail(std::move(*start_error));
  release_recycled_batches();

  report_slow_listings(std::move(slow_listings));
  ScanFinalisation finalisation;
  finalisation.scopes = std::move(prepared->scopes);
  finalisation.epoch = prepared->epoch;
  finalisation.is_rescan = request.is_rescan;
  finalisation.failed = !result;
  if (result) finalisation.coverage = result->coverage;
  finalisation.touched = std::move(touched);
  if (Status finalised = finalise_scan(handle, finalisation, *timing); !finalised) result = fail(finalised.error());
  handle = SnapshotHandle();
  return result;
}

Status scan_path(std::string root_path, SnapshotHandle handle, CancelFlag cancel,
                 std::shared_ptr<const IgnoredPaths> ignored) {
  ScanRequest request(std::move(root_path), kRootId, false, std::move(ignored));
  request.record_environment = true;
  auto result = run_scan(std::move(request), std::move(handle), std::move(cancel));
  if (!result) return fail(result.error());
  return {};
}

Status rescan_node(NodeId node, SnapshotHandle handle, CancelFlag cancel, std::shared_ptr<const IgnoredPaths> ignored) {
  NodeId target = node;
  bool live_refresh = false;
  std::string path;
  uint32_t flags = 0;
  {
    auto guard = handle.read();
    if (!guard) return fail(guard.error());
    const Snapshot& s = **guard;
    if (s.contains(node) && s.skipped_directory(node)) {
      target = s.node(node).parent;
      live_refresh = true;
    }
    if (!s.contains(target)) return fail(fmt::format("Invalid node id {}", target));
    if (!(s.flags(target) & flag::FOLDER)) return fail(fmt::format("Node id {} is not a folder", target));
    // Never a path made of display names: it could name another folder.
    auto disk_path = s.disk_path(target);
    if (!disk_path) return fail(std::move(disk_path.error()));
    path = std::move(*disk_path);
    flags = s.flags(target);
  }
  ScanRequest request(std::move(path), target, true, std::move(ignored));
  request.hidden = (flags & kHiddenMask) != 0;
  if (live_refresh) request.scopes = std::vector<ScanScope>{ScanScope{target, false}};
  auto result = run_scan(std::move(request), std::move(handle), std::move(cancel));
  if (!result) return fail(result.error());
  return {};
}

}  // namespace qv
