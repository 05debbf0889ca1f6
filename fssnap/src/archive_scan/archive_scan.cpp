/*
 * Scans the members of one archive into a snapshot, under a given node. run_archive_scan() first
 * lists the archive without a lock, then marks the node as an expanded archive under the mutation
 * gate and write lock, and lets two threads do the work: one reads the archive and sends batches
 * through a bounded channel, the other takes them out and updates the snapshot. finish() settles
 * the result under the same locks. Once prepare_archive_node() has begun the scan state, finish()
 * has to run whatever the threads return.
 */
#include "fssnap/archive_scan.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "fssnap/archive_reader.hpp"
#include "fssnap/archive_update.hpp"
#include "fssnap/archive_worker.hpp"
#include "fssnap/content/runtime.hpp"
#include "fssnap/native_source.hpp"
#include "fssnap/scan_timing.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Lists the archive once, holding no lock, so that an archive that cannot
// be read leaves the snapshot untouched.
Status pre_check(const std::string& path, const std::optional<std::string>& password, const std::atomic<bool>& cancel) {
  auto reader = ArchiveReader::open(path, {password, false, &cancel});
  if (!reader) return fail(std::move(reader.error()));
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return fail("Scan cancelled", ErrorKind::cancelled);
    auto next = reader->next();
    if (!next) return fail(Error("Failed to read archive entry metadata").with_cause(std::move(next.error())));
    if (!*next) return {};
    // With a password the reader tries it itself in next(); without one the first encrypted entry
    // ends the check.
    if (!password && (*next)->encrypted)
      return fail(fmt::format("Archive requires a password: {}", path), ErrorKind::archive_password);
  }
}

// Turns the archive node into an expanded archive and opens the scan
// state. Runs under the gate and the write lock.
Status prepare_archive_node(Snapshot& s, NodeId node, const std::string& path,
                            const std::optional<NativeSource>& source) {
  if (s.is_scanning()) return fail("A scan of this snapshot is already running");
  s.invalidate_classification(node, true);
  s.record_structural_mutation();
  if (!s.contains(node) || is_removed(s.flags(node))) return fail("Archive node is missing from snapshot");

  if (!(s.flags(node) & flag::FOLDER)) {
    // First expansion of an archive file: it becomes a folder of its
    // ancestors, keeping the archive file's size as its own.
    const NodeId parent = s.node(node).parent;
    if (parent != node && s.contains(parent)) {
      const NodeRecord before = s.node(parent);
      s.node_mut(parent).flags |= flag::HAS_FOLDER_CHILD;
      s.notify_classification(parent, before);
      // The node counted as files in each ancestor until now. Taking that out and adding a folder
      // keeps their counts right: 10 files with an archive of count 1 become 9.
      const uint32_t files = s.node(node).count;
      for (NodeId a = parent; a < s.node_count();) {
        NodeRecord& r = s.node_mut(a);
        r.count = r.count > files ? r.count - files : 0;
        if (r.parent == a) break;
        a = r.parent;
      }
      s.increment_folder_counts(parent);
    }
    const uint64_t old_share = s.allocated_share(node);
    if (s.flags(node) & flag::HARDLINK) s.leave_hardlink_group(node);
    const uint64_t new_share = s.allocated_share(node);
    // A change of the node's share is passed up as a difference: from 50 to 80 adds 30 to each
    // ancestor's size. An enclosing expanded archive ends the walk, as it keeps its own file's
    // size.
    if (parent != node && new_share != old_share) {
      for (NodeId a = parent; a < s.node_count();) {
        NodeRecord& r = s.node_mut(a);
        if (r.flags & flag::EXPANDED_ARCHIVE) break;
        r.size = new_share > old_share ? r.size + (new_share - old_share) : saturating_sub(r.size, old_share - new_share);
        if (r.parent == a) break;
        a = r.parent;
      }
    }
    const NodeRecord before = s.node(node);
    NodeRecord& r = s.node_mut(node);
    r.flags = (r.flags & 0xFFD9FFFEu) | flag::FOLDER | flag::EXPANDED_ARCHIVE;
    r.count = 0;
    r.modified = 0;
    s.notify_classification(node, before);
  } else {
    // Already a folder, as on a repeated scan: a size that is set stays, and 0 is filled from the
    // file.
    const NodeRecord before = s.node(node);
    NodeRecord& r = s.node_mut(node);
    r.flags |= flag::EXPANDED_ARCHIVE;
    if (r.size == 0) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) r.size = static_cast<uint64_t>(st.st_size);
    }
    s.notify_classification(node, before);
  }
  s.clear_error(node);
  if (source) Runtime::bind_source(s, node, *source);
  // Last, so that a failure above leaves no scan state open.
  s.begin_scan();
  return {};
}

// Removes what no member confirmed (only after a complete scan), then
// settles totals, name order and the scan state.
Status finish(const SnapshotHandle& handle, NodeId node, const IdSet* stale) {
  // Gate before write lock, the same order as in run_archive_scan(); taking them the other way
  // round could deadlock two callers.
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return fail(gate.error());
  auto guard = handle.write();
  if (!guard) return fail(guard.error());
  Snapshot& s = **guard;
  if (stale) {
    for (NodeId n : *stale) {
      if (!s.contains(n)) continue;
      s.refresh_content_state(n, false);
      s.detach_node(n);
    }
  }
  if (s.contains(node)) s.recompute_subtree_totals(node);
  s.sort_children_by_name();
  s.drop_sorted_nodes_cache();
  s.finish_scan_state();
  return {};
}

// Linux takes at most 15 characters; both names used here have 14, and a longer one would not be
// set.
void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace

Status run_archive_scan(const std::string& archive_path, SnapshotHandle handle,
                        std::shared_ptr<std::atomic<bool>> cancel, ArchiveSecrets& secrets, NodeId archive_node,
                        bool take_disk_info) {
  auto timing = std::make_shared<ScanTiming>();
  TimingReport report(*timing);
  if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
  emit_task_log(task_log_level::info, std::nullopt, "scan-start mode=archive path={} node={}", archive_path,
                archive_node);
  if (archive_node != kRootId) {
    // The caller's path comes from the node's names: a replaced name could
    // make it another file.
    auto guard = handle.read();
    if (!guard) return fail(guard.error());
    if ((*guard)->contains(archive_node) && !(*guard)->reachable_by_path(archive_node))
      return fail((*guard)->disk_path(archive_node).error());
  }
  if (take_disk_info) {
    if (Status recorded = handle.set_disk_info(archive_path); !recorded) return recorded;
  }

  std::optional<std::string> password = secrets.password_for(archive_path);
  if (Status checked = pre_check(archive_path, password, *cancel); !checked) {
    // A missing or wrong password is asked for, and the stored one is dropped from `secrets`.
    if (is_archive_password_error(checked.error())) {
      secrets.request_password(archive_path);
      secrets.remove(archive_path);
    }
    return checked;
  }

  std::optional<NativeSource> source;
  // A failed stat is no error: the node is then left without a source binding.
  if (auto stat = stat_native_source(archive_path)) source = std::move(*stat);

  {
    // The inner block ends both locks before the threads start; the update thread has to be able
    // to take them.
    auto gate = MutationGate::lock(handle.mutation_gate());
    if (!gate) return fail(gate.error());
    auto guard = handle.write();
    if (!guard) return fail(guard.error());
    if (Status prepared = prepare_archive_node(**guard, archive_node, archive_path, source); !prepared)
      return prepared;
  }

  auto [batch_tx, batch_rx] = make_bounded_channel<ArchiveBatch>(kArchiveChannelBatches);
  const TaskLogSinkPtr sink = current_task_log_sink();
  // Each is written by one thread and read after both joins, so no atomics are needed. The flags
  // catch exceptions, which would end the process if they left a thread.
  Status worker_result;
  Result<IdSet> update_result = IdSet();
  bool worker_panicked = false, update_panicked = false;
  std::thread worker, updater;
  try {
    // The only sender moves into the worker, so the channel closes when the worker ends; a sender
    // kept here would leave the update thread waiting.
    worker = std::thread([&, context = ArchiveWorkerContext{archive_path, std::move(password), cancel.get(),
                                                            timing.get(), std::move(batch_tx), sink}]() mutable {
      name_thread("archive_worker");
      try {
        worker_result = archive_worker(std::move(context));
      } catch (...) {
        worker_panicked = true;
      }
    });
    updater = std::thread([&, context = ArchiveUpdateThreadContext{std::move(batch_rx), handle, cancel, timing,
                                                                   archive_node, sink}]() mutable {
      name_thread("archive_update");
      try {
        update_result = run_archive_update_thread(std::move(context));
      } catch (...) {
        update_panicked = true;
      }
    });
  } catch (const std::system_error&) {
    fatal("Failed to start an archive scan thread");
  }
  // A worker that ended by an exception has dropped its sender, so the
  // update thread ends once it has drained the channel.
  worker.join();
  updater.join();

  // The first match is reported: a thread's exception before plain errors, and an update error
  // before the worker's.
  Status result;
  if (worker_panicked)
    result = fail("Archive worker thread panicked");
  else if (update_panicked)
    result = fail("Archive update thread panicked");
  else if (!update_result)
    result = fail(std::move(update_result.error()));
  else if (!worker_result)
    result = std::move(worker_result);

  // After an error or a cancel, a member not seen is not proven gone, so nothing is removed.
  const bool remove_stale = result && !cancel->load(std::memory_order_relaxed);
  // Runs on failure too, to close the scan state; the scan's own error outranks one from here.
  Status finished = finish(handle, archive_node, remove_stale ? &*update_result : nullptr);
  if (!result) return result;
  return finished;
}

}  // namespace qv
